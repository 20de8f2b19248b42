#pragma once

#include "calc/Budget.h"
#include "calc/TConnectionDetail.h"
#include "calc/TariffComparison.h"
#include "ui/CostChart.h"

#include <vector>

class QDialog;
class QWidget;

// The main window's views of a run's connections. Each is a dialog of its
// own (not modal, freed when closed), made but not yet shown; its table is
// a QTableView named "table" (the summary has "dayTable" and "monthTable").
namespace ui {

// Every connection, one row each; a click on a column head sorts by it.
QDialog* connectionsDialog(QWidget* parent, const std::vector<TConnectionDetail>& details);
// Totals per account and day, and per account and month, on two tabs.
QDialog* summaryDialog(QWidget* parent, const std::vector<TConnectionDetail>& details);
// The costs per day (per month for a long range), stacked by account, over
// the days of the range.
QDialog* chartDialog(QWidget* parent, const std::vector<TConnectionDetail>& details,
                     const ChartRange& range = {});

// Each account with a budget: its billing period, budget, costs, share
// and projection ("budgetDialog", its table "table").
QDialog* budgetDialog(QWidget* parent, const std::vector<calc::BudgetStatus>& statuses);
// Per account, its own tariff and each compared tariff with its total and
// the difference, cheapest first ("comparisonDialog", its table "table").
QDialog* comparisonDialog(QWidget* parent, const std::vector<calc::AccountComparison>& comparisons);

} // namespace ui
