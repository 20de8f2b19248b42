/*
 * Builds the report dialogs from a run's connection details. Rows of text cells from the calc
 * export helpers become a sortable QTableView, sometimes with a separate total row beneath it, or
 * a chart view, and each is wrapped in a dialog with a Close button. Sorting uses Qt::UserRole,
 * where every cell holds either a numeric key given per column or its own text, so numbers sort by
 * value while showing formatted text. The summary and chart dialogs both aggregate the details
 * through calc::ConnectionSummary. Tables, models and content pass to their owners by Qt
 * parenting, and each dialog deletes itself when closed.
 */
#include "ui/ConnectionDialogs.h"

#include "calc/ConnectionExport.h"
#include "ui/CostChart.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace ui {

namespace {

using Outcome = TConnectionDetail::Outcome;

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// A dialog with a Close button under its content.
QDialog* makeDialog(QWidget* parent, const char* name, const QString& title, QWidget* content,
                    QSize size)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    // The caller never frees the dialog: closing it, including through the Close button's reject,
    // deletes it together with its content.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    // Reparenting ties the content's lifetime to the dialog.
    content->setParent(dialog);
    layout->addWidget(content);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(size);
    return dialog;
}

// A sortable table of text cells. sortKeys gives, per row, the number each
// numeric column sorts by (right-aligned); a column without one sorts by
// its text.
QTableView* makeTable(const char* name, const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& cells,
                      const std::vector<std::vector<QVariant>>& sortKeys)
{
    // Row and column counts come from cells and header; sortKeys is indexed as sortKeys[r][c]
    // without a check, so each of its rows needs an entry for every cell of the same row.
    auto* model = new QStandardItemModel(static_cast<int>(cells.size()), static_cast<int>(header.size()));
    // The view sorts by the UserRole value, not by the text it shows.
    model->setSortRole(Qt::UserRole);
    for (size_t c = 0; c < header.size(); ++c)
        model->setHeaderData(static_cast<int>(c), Qt::Horizontal, text(header[c]));
    for (size_t r = 0; r < cells.size(); ++r) {
        for (size_t c = 0; c < cells[r].size(); ++c) {
            auto* item = new QStandardItem(text(cells[r][c]));
            item->setEditable(false);
            const QVariant& key = sortKeys[r][c];
            // A cell without a key sorts by its text. With a key, cost cells "9.00" and "10.00"
            // carrying 9.0 and 10.0 sort 9 before 10, whereas as text "10.00" would come first.
            item->setData(key.isValid() ? key : QVariant(text(cells[r][c])), Qt::UserRole);
            if (key.isValid())
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            model->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    }
    auto* table = new QTableView;
    table->setObjectName(QString::fromLatin1(name));
    // setModel does not take ownership, so the table is made the model's parent to free it.
    model->setParent(table);
    table->setModel(model);
    // Log order until the user sorts: no column is sorted yet when sorting
    // is switched on.
    table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table->setSortingEnabled(true);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Columns are sized here, before wholeTableWidth reads the header's length.
    table->resizeColumnsToContents();
    return table;
}

// The table with its total row under it, in a row of its own that keeps
// its place however the table is sorted and follows the table's columns.
QWidget* withTotalRow(QTableView* table, const std::vector<std::string>& total)
{
    // The total is a one-row table of its own, so sorting the main table cannot move it.
    auto* model = new QStandardItemModel(1, static_cast<int>(total.size()));
    auto* footer = new QTableView;
    footer->setObjectName(table->objectName() + QStringLiteral("Total"));
    model->setParent(footer);
    QFont bold = footer->font();
    bold.setBold(true);
    for (size_t c = 0; c < total.size(); ++c) {
        auto* item = new QStandardItem(text(total[c]));
        item->setEditable(false);
        item->setFont(bold);
        // Aligned as the column above it.
        const QModelIndex above = table->model()->index(0, static_cast<int>(c));
        // When the table has no rows, there is no cell above to copy from. The first column then
        // keeps the default alignment, and any other non-empty total is right-aligned as numbers
        // are.
        if (above.isValid())
            item->setTextAlignment(Qt::Alignment(above.data(Qt::TextAlignmentRole).toInt()));
        else if (c > 0 && !total[c].empty())
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model->setItem(0, static_cast<int>(c), item);
    }
    footer->setModel(model);
    footer->horizontalHeader()->setVisible(false);
    footer->verticalHeader()->setVisible(false);
    footer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    footer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    footer->setSelectionMode(QAbstractItemView::NoSelection);
    footer->setFocusPolicy(Qt::NoFocus);
    // Exactly one row plus the top and bottom frame, so no empty space shows under the total.
    footer->setFixedHeight(footer->rowHeight(0) + 2 * footer->frameWidth());
    // The total's columns follow the table's, in width and in scrolling.
    for (int c = 0; c < static_cast<int>(total.size()); ++c)
        footer->setColumnWidth(c, table->columnWidth(c));
    QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, footer,
                     [footer](int column, int, int width) { footer->setColumnWidth(column, width); });
    QObject::connect(table->horizontalScrollBar(), &QScrollBar::valueChanged, footer->horizontalScrollBar(),
                     &QScrollBar::setValue);
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    // No margins or spacing, so the total sits flush against the table's bottom edge.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    table->setParent(box);
    layout->addWidget(table);
    footer->setParent(box);
    layout->addWidget(footer);
    return box;
}

// The width at which every column of the table shows whole, within what
// the screen offers.
int wholeTableWidth(QTableView* table)
{
    // The header length is the sum of the column widths. Both frame sides and a vertical scroll
    // bar's width are added so that a long table's scroll bar does not cover the last column. The
    // result is capped at the primary screen's available width.
    int width = table->horizontalHeader()->length() + 2 * table->frameWidth() +
                table->verticalScrollBar()->sizeHint().width();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width());
    return width;
}

QWidget* summaryTable(const char* name, const std::vector<calc::SummaryRow>& rows,
                      calc::SummaryPeriod period)
{
    std::vector<std::vector<std::string>> cells;
    std::vector<std::vector<QVariant>> keys;
    for (const calc::SummaryRow& row : rows) {
        cells.push_back(calc::summaryCells(row));
        // The first two columns sort as text; connections, seconds and cost sort as numbers.
        keys.push_back({QVariant(), QVariant(), QVariant(static_cast<qlonglong>(row.connections)),
                        QVariant(static_cast<qlonglong>(row.seconds)), QVariant(row.cost)});
    }
    return withTotalRow(makeTable(name, calc::summaryColumns(period), cells, keys), calc::summaryTotalCells(rows));
}

std::vector<calc::SummaryRow> summaryRows(const std::vector<TConnectionDetail>& details,
                                          calc::SummaryPeriod period)
{
    // Every detail is fed into one summary for the period, which yields its rows.
    calc::ConnectionSummary summary(period);
    for (const TConnectionDetail& detail : details)
        summary.add(detail);
    return summary.rows();
}

} // namespace

QDialog* connectionsDialog(QWidget* parent, const std::vector<TConnectionDetail>& details)
{
    std::vector<std::vector<std::string>> cells;
    std::vector<std::vector<QVariant>> keys;
    cells.reserve(details.size());
    keys.reserve(details.size());
    // Decided once for all rows, so that every row has the same columns: if any detail is rich,
    // the extra columns appear for every connection.
    const bool extended = calc::anyRich(details);
    for (const TConnectionDetail& d : details) {
        cells.push_back(calc::connectionCells(d, extended));
        // Free connections sort as costing nothing, those not priced below them.
        const double cost = d.outcome == Outcome::notPriced ? -1.0 : d.cost;
        // The keys follow the columns: four text columns, the seconds, a text column, the tacts
        // and the cost. Rows that are not charged by tacts get -1, which puts them below every
        // counted row.
        keys.push_back({QVariant(), QVariant(), QVariant(), QVariant(), // ISO times sort as text
                        QVariant(static_cast<qlonglong>(d.seconds)), QVariant(),
                        d.outcome == Outcome::charged && d.isTacted
                            ? QVariant(static_cast<qlonglong>(d.tacts))
                            : QVariant(-1LL),
                        QVariant(cost)});
        if (extended) {
            // The time costs, the fee and the top-up sort as numbers, the
            // currency and the shares as text.
            const bool priced = d.outcome != Outcome::notPriced;
            // A free connection's time cost is 0; a detail that is not rich has no separate time
            // cost, so its whole cost stands in.
            const double time = d.outcome == Outcome::free ? 0 : d.rich ? d.timeCost : d.cost;
            for (const double amount : {time, d.rich ? d.fee : 0.0, d.rich ? d.minimumTopUp : 0.0})
                keys.back().push_back(QVariant(priced ? amount : -1.0));
            // This pads keys up to the cell count, so the trailing currency and share columns get
            // invalid keys and sort by text. For example, 13 cells against 11 keys adds two
            // invalid ones.
            keys.back().resize(cells.back().size());
        }
    }
    QTableView* table = makeTable("table", calc::connectionColumns(extended), cells, keys);
    // Wide enough for every column, the costs at the right included.
    const QStyle* style = QApplication::style();
    // The width is at least 760, or else the whole table's width plus the dialog layout's left and
    // right margins; the height is a fixed 480.
    const int width = std::max(760, wholeTableWidth(table) + style->pixelMetric(QStyle::PM_LayoutLeftMargin) +
                                        style->pixelMetric(QStyle::PM_LayoutRightMargin));
    return makeDialog(parent, "connectionsDialog", QStringLiteral("Connections"),
                      withTotalRow(table, calc::connectionTotalCells(details, extended)), QSize(width, 480));
}

// The details are aggregated twice, once per period, and each result gets its own tab with its own
// total row.
QDialog* summaryDialog(QWidget* parent, const std::vector<TConnectionDetail>& details)
{
    auto* tabs = new QTabWidget;
    tabs->addTab(summaryTable("dayTable", summaryRows(details, calc::SummaryPeriod::day),
                              calc::SummaryPeriod::day),
                 QStringLiteral("By day"));
    tabs->addTab(summaryTable("monthTable", summaryRows(details, calc::SummaryPeriod::month),
                              calc::SummaryPeriod::month),
                 QStringLiteral("By month"));
    return makeDialog(parent, "summaryDialog", QStringLiteral("Summary"), tabs, QSize(520, 420));
}

QDialog* chartDialog(QWidget* parent, const std::vector<TConnectionDetail>& details, const ChartRange& range)
{
    // The chart is always built from day rows; costChart itself switches to months for a long
    // range. The view takes ownership of the chart.
    auto* view = new QChartView(costChart(summaryRows(details, calc::SummaryPeriod::day), range));
    view->setObjectName(QStringLiteral("chartView"));
    view->setRenderHint(QPainter::Antialiasing);
    return makeDialog(parent, "chartDialog", QStringLiteral("Chart"), view, QSize(800, 500));
}

QDialog* budgetDialog(QWidget* parent, const std::vector<calc::BudgetStatus>& statuses)
{
    // Two text columns are followed by the budget, the costs, the percentage and the projection,
    // all sorting as numbers. This dialog has no total row.
    std::vector<std::vector<QVariant>> keys;
    for (const calc::BudgetStatus& status : statuses)
        keys.push_back({QVariant(), QVariant(), QVariant(status.budget.amount), QVariant(status.costs),
                        QVariant(status.percent()), QVariant(status.projection())});
    QTableView* table = makeTable("table", calc::budgetColumns(), calc::budgetCells(statuses), keys);
    return makeDialog(parent, "budgetDialog", QStringLiteral("Budget"), table, QSize(640, 300));
}

QDialog* comparisonDialog(QWidget* parent, const std::vector<calc::AccountComparison>& comparisons)
{
    // An account column is prepended to the comparison columns, because the rows of every account
    // share one table.
    std::vector<std::string> header = {"account"};
    header.insert(header.end(), calc::comparisonColumns().begin(), calc::comparisonColumns().end());
    std::vector<std::vector<std::string>> cells;
    std::vector<std::vector<QVariant>> keys;
    for (const calc::AccountComparison& comparison : comparisons) {
        const std::vector<std::vector<std::string>> rows = calc::comparisonCells(comparison);
        // Each comparison expands to one row per entry of comparisonCells, with the account
        // repeated in each. Row r takes its keys from tariffs[r], so those rows must line up with
        // the tariffs.
        for (size_t r = 0; r < rows.size(); ++r) {
            cells.push_back({calc::utf8Text(comparison.account)});
            cells.back().insert(cells.back().end(), rows[r].begin(), rows[r].end());
            // The first two columns sort as text, and the next two by total and by difference.
            keys.push_back({QVariant(), QVariant(), QVariant(comparison.tariffs[r].total),
                            QVariant(comparison.tariffs[r].difference)});
        }
    }
    QTableView* table = makeTable("table", header, cells, keys);
    return makeDialog(parent, "comparisonDialog", QStringLiteral("Compare tariffs"), table, QSize(640, 360));
}

} // namespace ui
