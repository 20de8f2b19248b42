/*
 * Checks the connections and summary dialogs on detail records built here: the connections table
 * must fit every column in its viewport and keep a separate total table aligned under it, and the
 * day and month summaries must end with matching total rows. Each dialog is shown and pending
 * events processed so that layout is done before any size or cell is read.
 */
#include "ui/ConnectionDialogs.h"

#include "tests/ui/QtTestApplication.h"

#include "platform/DateTime.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TConnectionDetail connection(const std::string& account, int day, int64_t seconds, double cost)
{
    TConnectionDetail d;
    // Times count in days: 0.5 puts the start at midday, and the end adds seconds / 86400, e.g.
    // 3601 s is about 0.0417 day.
    const TDateTime open = platform::encodeDate(2026, 12, day) + 0.5;
    d.begin(account, account + ".properties", open, open + static_cast<double>(seconds) / 86400.0, seconds);
    d.interval = "weekday";
    d.isTacted = true;
    // For 3601 s this gives 3601 / 60 + 1 = 61.
    d.tacts = seconds / 60 + 1;
    d.outcome = TConnectionDetail::Outcome::charged;
    d.cost = cost;
    return d;
}

std::unique_ptr<QDialog> shown(QDialog* dialog)
{
    // With delete-on-close off, Qt never deletes the dialog itself, so the unique_ptr stays its
    // only owner; processEvents lets show and layout finish.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    QApplication::processEvents();
    return std::unique_ptr<QDialog>(dialog);
}

QStringList rowTexts(const QTableView* table, int row)
{
    QStringList texts;
    // Reads the display text of every column of one row through the model.
    for (int c = 0; c < table->model()->columnCount(); ++c)
        texts.append(table->model()->index(row, c).data().toString());
    return texts;
}

// At its own size the connections dialog shows every column whole, the
// costs at the right included, and the total under the rows.
TEST(ConnectionDialogsTest, ConnectionsShowEveryColumnAndTheTotal)
{
    const std::vector<TConnectionDetail> details = {connection("dialup", 7, 3601, 12.345),
                                                    connection("mobile", 8, 61, 0.4476)};
    const auto dialog = shown(ui::connectionsDialog(nullptr, details));
    auto* table = dialog->findChild<QTableView*>(QStringLiteral("table"));
    ASSERT_NE(table, nullptr);
    const QHeaderView* header = table->horizontalHeader();
    const int last = header->count() - 1;
    // The last section's right edge inside the viewport width means the costs need no horizontal
    // scrolling.
    EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), table->viewport()->width());
    // 0.4476 is shown with two places as "0.45 EUR".
    EXPECT_EQ(table->model()->index(1, last).data().toString(), QStringLiteral("0.45 EUR"));

    auto* total = dialog->findChild<QTableView*>(QStringLiteral("tableTotal"));
    ASSERT_NE(total, nullptr);
    // Column 4 sums the seconds, 3601 + 61 = 3662, and the last sums the costs, 12.345 + 0.4476 =
    // 12.7926, shown "12.79 EUR"; the other cells stay empty.
    EXPECT_EQ(rowTexts(total, 0), (QStringList{QStringLiteral("total"), QString(), QString(), QString(),
                                               QStringLiteral("3662"), QString(), QString(),
                                               QStringLiteral("12.79 EUR")}));
    // The total keeps its place under the rows however they are sorted,
    // and its columns those of the table.
    table->sortByColumn(7, Qt::AscendingOrder);
    // Sorting by column 7, the last of the eight, keeps both rows.
    EXPECT_EQ(table->model()->rowCount(), 2);
    // The total table's column follows the width of the table's column after the sort.
    EXPECT_EQ(total->columnWidth(last), table->columnWidth(last));
}

TEST(ConnectionDialogsTest, SummariesEndWithTheirTotals)
{
    const std::vector<TConnectionDetail> details = {connection("dialup", 7, 600, 1.2), connection("dialup", 8, 60, 0.3),
                                                    connection("mobile", 8, 60, 0.05)};
    const auto dialog = shown(ui::summaryDialog(nullptr, details));
    auto* days = dialog->findChild<QTableView*>(QStringLiteral("dayTableTotal"));
    auto* months = dialog->findChild<QTableView*>(QStringLiteral("monthTableTotal"));
    ASSERT_NE(days, nullptr);
    ASSERT_NE(months, nullptr);
    // Three connections, 600 + 60 + 60 = 720 s and 1.2 + 0.3 + 0.05 = 1.55 EUR; all fall in one
    // month, so the day and month totals match.
    const QStringList total = {QStringLiteral("total"), QString(), QStringLiteral("3"), QStringLiteral("720"),
                               QStringLiteral("1.55 EUR")};
    EXPECT_EQ(rowTexts(days, 0), total);
    EXPECT_EQ(rowTexts(months, 0), total);
    // Row 0 is the dialup connection of 7 December, its 1.2 shown with two places.
    EXPECT_EQ(dialog->findChild<QTableView*>(QStringLiteral("dayTable"))->model()->index(0, 4).data().toString(),
              QStringLiteral("1.20 EUR"));
}

} // namespace
