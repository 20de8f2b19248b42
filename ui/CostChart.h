#pragma once

#include "calc/ConnectionExport.h"

#include <QByteArray>
#include <QSize>

#include <vector>

class QChart;

namespace ui {

// The costs per day as a bar chart, one bar per day stacked by account,
// drawn with Qt Charts. The caller owns the chart.
QChart* costChart(const std::vector<calc::SummaryRow>& dayRows);

// The same chart drawn into a PNG image of the given size, without any
// window; it needs a QApplication (the offscreen platform will do).
QByteArray costChartPng(const std::vector<calc::SummaryRow>& dayRows, QSize size = QSize(900, 500));

} // namespace ui
