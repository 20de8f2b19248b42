/*
 * Drives the full main window from the outside, through its real buttons, actions, menus and
 * dialogs, against the temporary directory that CalcFixture provides. Each test writes a tariff
 * and a connection log there, clicks OK or triggers an action, then reads back the memo, the
 * captured message boxes, the dialogs found by object name, or the files an export wrote.
 * platform::DialogCapture records message boxes, and lambdas assigned to askSaveFileName and
 * askTariffFiles stand in for the file dialogs. The report entries stay disabled until a run has
 * produced a report.
 */
#include "ui/TMainWindow.h"

#include "tests/calc/CalcFixture.h"
#include "tests/ui/QtTestApplication.h"

#include "calc/TMainForm.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QBarSet>
#include <QChartView>
#include <QDateEdit>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace {

using calctest::at;

// Every test starts from the same files: the acct tariff and a log of two acct connections, each
// 61 seconds long (10:00:00 to 10:01:01), on 7 and 8 December 2026.
class TMainWindowTest : public calctest::CalcFixture {
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, because it provides dir and writeFile, which the next
        // lines use.
        CalcFixture::SetUp();
        writeFile("acct.properties", calctest::acctTariff);
        // Tests that need other connections overwrite this log before they create their window.
        calctest::writeLog(dir.file("connections.log"),
                           {{"open connection @acct", at(2026, 12, 7, 10, 0)},
                            {"close connection @acct", at(2026, 12, 7, 10, 1, 1)},
                            {"open connection @acct", at(2026, 12, 8, 10, 0)},
                            {"close connection @acct", at(2026, 12, 8, 10, 1, 1)}});
    }
};

TEST_F(TMainWindowTest, PickALogPressOkReadTheReport)
{
    TMainWindow window;
    window.show();
    QApplication::processEvents();
    // Only connections.log is listed; acct.properties sits in the same directory but does not
    // appear as a reader.
    ASSERT_EQ(window.lbReaders->count(), 1);
    EXPECT_EQ(window.lbReaders->item(0)->text(), QStringLiteral("connections.log"));

    // The selection is cleared and set explicitly, so the run does not depend on what the window
    // selects when it starts.
    window.lbReaders->clearSelection();
    window.lbReaders->item(0)->setSelected(true);
    window.dtpFrom->setDate(QDate(2026, 12, 1));
    window.dtpTo->setDate(QDate(2026, 12, 31));
    // The button's default action is calculateAction, so this click starts the same run as the
    // action.
    window.sbOK->click();

    const QStringList lines = window.memo->toPlainText().split(QLatin1Char('\n'));
    QStringList report;
    for (const std::string& line : calctest::acctReportLines)
        report.append(QString::fromStdString(line));
    // The memo holds the expected report lines plus one last line, hence the size plus one; that
    // line is checked only by its "time: " prefix.
    ASSERT_EQ(lines.size(), report.size() + 1);
    EXPECT_EQ(lines.mid(0, report.size()), report);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("time: ")));
    // The wait cursor set for the run must be gone once the run ends; overrideCursor() returns
    // null only when no override cursor is left.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The run moved the range to whole days.
    EXPECT_NEAR(window.toDate(), at(2026, 12, 31, 23, 59, 59, 999), 1e-9);
}

// With no reader selected and From after To, the action reports both problems in this order and
// does not run.
TEST_F(TMainWindowTest, NoSelectionAndFromAfterToGiveBothBoxesInOrder)
{
    TMainWindow window;
    window.show();
    QApplication::processEvents();
    // Text placed in the memo beforehand shows that the refused run leaves the memo untouched.
    window.memo->setPlainText(QStringLiteral("earlier"));
    window.lbReaders->clearSelection();
    window.dtpFrom->setDate(QDate(2026, 12, 9));
    window.dtpTo->setDate(QDate(2026, 12, 8));

    // DialogCapture records each message box shown while it exists, and shown() returns them in
    // the order they appeared.
    platform::DialogCapture dialogs;
    window.calculateAction->trigger();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].text, "Please select a readers file first.");
    EXPECT_EQ(dialogs.shown()[1].text, "'From' should be before 'To' ;-).");
    // Of the two boxes, only the second one's kind is checked here, and it must be an error.
    EXPECT_EQ(dialogs.shown()[1].kind, platform::DialogKind::Error);
    EXPECT_EQ(window.memo->toPlainText(), QStringLiteral("earlier"));
}

// A run whose log file is missing shows exactly one error box, which names the method and the
// file, and still restores the cursor.
TEST_F(TMainWindowTest, FailedRunShowsTheErrorEntryInABox)
{
    // The log that SetUp wrote is deleted before the window exists, so reading it during the run
    // fails.
    std::remove(dir.file("connections.log").c_str());
    TMainWindow window;
    window.dtpFrom->setDate(QDate(2026, 12, 1));
    window.dtpTo->setDate(QDate(2026, 12, 31));
    platform::DialogCapture dialogs;
    window.sbOK->click();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // The box text is searched for each piece rather than compared whole, so other text around the
    // error entry does not matter.
    EXPECT_NE(dialogs.shown()[0].text.find("ERROR: TMainForm.calculateActionExecute: "),
              std::string::npos);
    EXPECT_NE(dialogs.shown()[0].text.find("File 'connections.log' not found."), std::string::npos);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// One long scenario: the report entries start disabled, a run enables them, and then each entry
// opens its view or writes its export for the three connections below.
TEST_F(TMainWindowTest, ReportMenuShowsAndExportsTheConnectionsOfTheReport)
{
    // Three connections: two of acct on two days, one of a guest at 03:00,
    // which no interval of the default tariff covers.
    calctest::writeLog(dir.file("connections.log"),
                       {{"open connection @acct", at(2026, 12, 7, 10, 0)},
                        {"close connection @acct", at(2026, 12, 7, 10, 1, 1)},
                        {"open connection @guest", at(2026, 12, 8, 3, 0)},
                        {"close connection @guest", at(2026, 12, 8, 3, 10)},
                        {"open connection @acct", at(2026, 12, 8, 10, 0)},
                        {"close connection @acct", at(2026, 12, 8, 11, 0, 1)}});
    TMainWindow window;
    window.show();
    // Shortcuts with a window context fire only in the active window, so the Ctrl+L key click
    // below needs this.
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();

    // The returned menu is held in a unique_ptr, which deletes it when the test ends.
    const std::unique_ptr<QMenu> menu(window.createReportMenu());
    QList<QAction*> entries;
    // Only entries whose text ends in the same character as every expected name below are kept;
    // the menu's other actions are dropped.
    for (QAction* action : menu->actions())
        if (action->text().endsWith(QChar(0x2026)))
            entries.append(action);
    QStringList texts;
    for (QAction* action : entries)
        texts.append(action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Connections\u2026"), QStringLiteral("Summary\u2026"),
                                  QStringLiteral("Chart\u2026"), QStringLiteral("Budget\u2026"),
                                  QStringLiteral("Compare tariffs\u2026"), QStringLiteral("Export CSV\u2026"),
                                  QStringLiteral("Export HTML\u2026")}));
    // Before any run there is no report, so each collected entry must be disabled.
    for (QAction* action : entries)
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();

    window.dtpFrom->setDate(QDate(2026, 12, 1));
    window.dtpTo->setDate(QDate(2026, 12, 31));
    window.sbOK->click();
    for (QAction* action : entries)
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    // The shortcut opens the connections, one row each, sorted by a click
    // on a column head: seconds as numbers.
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    auto* connections = window.findChild<QDialog*>(QStringLiteral("connectionsDialog"));
    ASSERT_NE(connections, nullptr);
    auto* table = connections->findChild<QTableView*>(QStringLiteral("table"));
    ASSERT_NE(table, nullptr);
    // There is one row per connection, three in all, and the guest's connection is included.
    ASSERT_EQ(table->model()->rowCount(), 3);
    // Row 1 here is the 03:00 guest connection, and its column 7 reads "not priced".
    EXPECT_EQ(table->model()->index(1, 7).data().toString(), QStringLiteral("not priced"));
    // Column 4 holds the seconds. A text sort in descending order would give 61, 600, 3601, so the
    // expected 3601, 600, 61 shows the values compare as numbers.
    table->sortByColumn(4, Qt::DescendingOrder);
    QStringList seconds;
    for (int row = 0; row < 3; ++row)
        seconds.append(table->model()->index(row, 4).data().toString());
    // 3601 is 10:00 to 11:00:01, 600 is 03:00 to 03:10, and 61 is 10:00 to 10:01:01.
    EXPECT_EQ(seconds, (QStringList{QStringLiteral("3601"), QStringLiteral("600"), QStringLiteral("61")}));

    // The summary counts what was priced: two days, one month.
    window.summaryAction->trigger();
    auto* summary = window.findChild<QDialog*>(QStringLiteral("summaryDialog"));
    ASSERT_NE(summary, nullptr);
    // Priced connections fall on 7 and 8 December, which gives two day rows, and both are in
    // December, which gives one month row.
    EXPECT_EQ(summary->findChild<QTableView*>(QStringLiteral("dayTable"))->model()->rowCount(), 2);
    EXPECT_EQ(summary->findChild<QTableView*>(QStringLiteral("monthTable"))->model()->rowCount(), 1);

    window.chartAction->trigger();
    auto* chart = window.findChild<QChartView*>(QStringLiteral("chartView"));
    ASSERT_NE(chart, nullptr);
    // A single stacked series is expected, with a single bar set labelled acct; the unpriced guest
    // connection has no bar set.
    ASSERT_EQ(chart->chart()->series().size(), 1);
    const auto* bars = dynamic_cast<QStackedBarSeries*>(chart->chart()->series().first());
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->barSets().size(), 1);
    EXPECT_EQ(bars->barSets().first()->label(), QStringLiteral("acct"));
    EXPECT_EQ(bars->barSets().first()->count(), 31); // every day of the range, with costs or not

    // Exports go where the file dialog says; a cancelled dialog writes nothing.
    QString answer;
    QStringList suggested;
    // The lambda stands in for the save dialog. It records the suggested name (the third argument)
    // and returns answer, which is still empty at the first trigger, so that export behaves like a
    // cancelled dialog.
    window.askSaveFileName = [&answer, &suggested](const QString&, const QString&, const QString& name) {
        suggested.append(name);
        return answer;
    };
    window.exportCsvAction->trigger();
    // The suggested name is built from the export kind and the report's From and To dates.
    EXPECT_EQ(suggested, QStringList{QStringLiteral("connections-2026-12-01-2026-12-31.csv")});
    // The extension is added to a name without one.
    answer = QString::fromStdString(dir.file("connections"));
    window.exportCsvAction->trigger();
    // Nothing is written under the bare name the dialog returned; the file gets the .csv extension
    // instead.
    EXPECT_FALSE(std::filesystem::exists(dir.file("connections")));
    const std::string csv = testsupport::readFile(dir.file("connections.csv"));
    // rfind at position 0 checks that the file starts with the header and the first row, and that
    // each ends in CRLF.
    EXPECT_EQ(csv.rfind("account,tariff,open,close,seconds,interval,tacts,cost\r\n"
                        "acct,acct.properties,2026-12-07T10:00:00.000,2026-12-07T10:01:01.000,61,all,2,0.12\r\n",
                        0),
              0u)
        << csv;
    // There are four line feeds: one for the header and one for each of the three connections.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    answer = QString::fromStdString(dir.file("report.html"));
    window.exportHtmlAction->trigger();
    EXPECT_EQ(suggested.last(), QStringLiteral("report-2026-12-01-2026-12-31.html"));
    const std::string html = testsupport::readFile(dir.file("report.html"));
    // The HTML holds the report text in a pre block, an embedded PNG image in a data URI, and a
    // table row for the guest connection under the default tariff.
    EXPECT_NE(html.find("<pre>properties: [default]\n"), std::string::npos);
    EXPECT_NE(html.find("src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
    EXPECT_NE(html.find("<td>guest</td><td>default</td>"), std::string::npos);

    // An export never takes the connection log's place.
    const std::string log = testsupport::readFile(dir.file("connections.log"));
    // Returning the log's own path must be refused with one box, and the log's bytes must stay
    // unchanged.
    answer = QString::fromStdString(dir.file("connections.log"));
    platform::DialogCapture dialogs;
    window.exportCsvAction->trigger();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_NE(dialogs.shown()[0].text.find("is the connection log."), std::string::npos) << dialogs.shown()[0].text;
    EXPECT_EQ(testsupport::readFile(dir.file("connections.log")), log);
}

// A tariff with a fee: the dialog and the exports gain the columns of
// what each connection paid, and the extended columns sort as text.
TEST_F(TMainWindowTest, ConnectionsOfATariffWithAFeeShowWhatTheyPaid)
{
    // With the fee line added, each connection costs 0.12 for its time plus a 0.05 fee, 0.17 in
    // all, which shows in columns 7, 8 and 9 below.
    writeFile("acct.properties", "all.connectionFee=0.05\n" + calctest::acctTariff);
    TMainWindow window;
    window.show();
    QApplication::processEvents();
    window.dtpFrom->setDate(QDate(2026, 12, 1));
    window.dtpTo->setDate(QDate(2026, 12, 31));
    window.sbOK->click();

    window.connectionsAction->trigger();
    auto* connections = window.findChild<QDialog*>(QStringLiteral("connectionsDialog"));
    ASSERT_NE(connections, nullptr);
    auto* table = connections->findChild<QTableView*>(QStringLiteral("table"));
    ASSERT_NE(table, nullptr);
    // With a fee the table has 13 columns, one for each field of the CSV header below.
    ASSERT_EQ(table->model()->columnCount(), 13);
    EXPECT_EQ(table->model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("fee"));
    EXPECT_EQ(table->model()->index(0, 7).data().toString(), QStringLiteral("0.17 EUR"));
    EXPECT_EQ(table->model()->index(0, 8).data().toString(), QStringLiteral("0.12 EUR"));
    EXPECT_EQ(table->model()->index(0, 9).data().toString(), QStringLiteral("0.05 EUR"));
    // Column 11 is currency in the CSV order; sorting by it must keep both rows.
    table->sortByColumn(11, Qt::AscendingOrder);
    EXPECT_EQ(table->model()->rowCount(), 2);

    window.askSaveFileName = [this](const QString&, const QString&, const QString&) {
        return QString::fromStdString(dir.file("connections.csv"));
    };
    window.exportCsvAction->trigger();
    // Both rows are identical apart from their dates; minimumTopUp is 0 and shares stays empty for
    // these connections.
    EXPECT_EQ(testsupport::readFile(dir.file("connections.csv")),
              "account,tariff,open,close,seconds,interval,tacts,cost,timeCost,fee,minimumTopUp,"
              "currency,shares\r\n"
              "acct,acct.properties,2026-12-07T10:00:00.000,2026-12-07T10:01:01.000,61,all,2,0.17,"
              "0.12,0.05,0,EUR,\r\n"
              "acct,acct.properties,2026-12-08T10:00:00.000,2026-12-08T10:01:01.000,61,all,2,0.17,"
              "0.12,0.05,0,EUR,\r\n");
}

} // namespace

namespace {

// "Budget…" and "Compare tariffs…" show the tables of ravreport --budget
// and --compare for the report shown.
TEST_F(TMainWindowTest, BudgetAndComparisonOfTheReportShown)
{
    // The budget is 1.00 and its period starts on day 5, so the period shown runs from 2026-12-05
    // to 2027-01-04.
    writeFile("acct.properties", calctest::acctTariff + "budget.amount=1\nbudget.periodStart=5\n");
    // The cheap tariff charges 0.01 per 60-second tact at every hour of every day.
    writeFile("cheap.properties", "names=all\n"
                                  "all.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Monday\n"
                                  "all.endDay=Sunday\nall.isTacted=true\nall.tactDuration=60\nall.costs=0.01\n");
    TMainWindow window;
    window.show();
    QApplication::processEvents();
    window.dtpFrom->setDate(QDate(2026, 12, 1));
    window.dtpTo->setDate(QDate(2026, 12, 31));
    window.sbOK->click();

    window.budgetAction->trigger();
    auto* budget = window.findChild<QDialog*>(QStringLiteral("budgetDialog"));
    ASSERT_NE(budget, nullptr);
    const QAbstractItemModel* budgets = budget->findChild<QTableView*>(QStringLiteral("table"))->model();
    ASSERT_EQ(budgets->rowCount(), 1);
    QStringList row;
    for (int column = 0; column < budgets->columnCount(); ++column)
        row.append(budgets->index(0, column).data().toString());
    // Spent is 0.24, the two connections at 0.12 each, and 0.24 of 1.00 gives 24 %.
    EXPECT_EQ(row, (QStringList{QStringLiteral("acct"), QStringLiteral("2026-12-05 to 2027-01-04"),
                                QStringLiteral("1.00 EUR"), QStringLiteral("0.24 EUR"), QStringLiteral("24 %"),
                                QStringLiteral("0.28 EUR")}));

    // A cancelled choice shows nothing.
    QStringList chosen;
    // An empty list from askTariffFiles counts as a cancelled choice, so no comparison dialog is
    // created.
    window.askTariffFiles = [&chosen] { return chosen; };
    window.compareAction->trigger();
    EXPECT_EQ(window.findChild<QDialog*>(QStringLiteral("comparisonDialog")), nullptr);
    chosen = QStringList{QString::fromStdString(dir.file("cheap.properties"))};
    window.compareAction->trigger();
    auto* comparison = window.findChild<QDialog*>(QStringLiteral("comparisonDialog"));
    ASSERT_NE(comparison, nullptr);
    const QAbstractItemModel* rows = comparison->findChild<QTableView*>(QStringLiteral("table"))->model();
    // There is one row for the chosen tariff file and one for the own tariff.
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(0, 1).data().toString(), QString::fromStdString(dir.file("cheap.properties")));
    // Under the cheap tariff each 61-second connection takes 2 tacts of 0.01, so both together
    // cost 0.04; against the own 0.24 the difference is -0.20.
    EXPECT_EQ(rows->index(0, 2).data().toString(), QStringLiteral("0.04 EUR"));
    EXPECT_EQ(rows->index(0, 3).data().toString(), QStringLiteral("-0.20 EUR"));
    EXPECT_EQ(rows->index(1, 1).data().toString(), QStringLiteral("acct.properties (own)"));
}

} // namespace
