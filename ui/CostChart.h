#pragma once

#include "calc/ConnectionExport.h"

#include <QByteArray>
#include <QColor>
#include <QSize>

#include <string>
#include <vector>

class QChart;

namespace ui {

// The days a chart spans: "2026-12-01" to "2026-12-31"; empty ends are
// taken from the first and the last day with costs.
struct ChartRange {
    std::string firstDay;
    std::string lastDay;
};

// Ranges of more than this many days are drawn by month.
constexpr int longestDailyChart = 62;

// The costs per day as a bar chart with Qt Charts, stacked by account, on a
// calendar axis: every day of the range has its place, with or without
// costs, so that gaps show; its labels are spaced to stay whole at the
// chart's size. Longer ranges are drawn by month. Each account has the same
// colour in every chart. The caller owns the chart.
QChart* costChart(const std::vector<calc::SummaryRow>& dayRows, const ChartRange& range = {});

// The colour of an account's bars: taken from its name, so that it is the
// same whatever other accounts a chart shows (unless another account of the
// chart has the same one: the later in name order then takes the next).
QColor accountColour(const std::string& account);

// The same chart drawn into a PNG image of the given size, without any
// window; it needs a QApplication (the offscreen platform will do).
QByteArray costChartPng(const std::vector<calc::SummaryRow>& dayRows, const ChartRange& range = {},
                        QSize size = QSize(900, 500));

} // namespace ui
