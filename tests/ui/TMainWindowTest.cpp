#include "ui/TMainWindow.h"

#include "tests/calc/CalcFixture.h"
#include "tests/ui/QtTestApplication.h"

#include "calc/TMainForm.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>

namespace {

using calctest::at;

class TMainWindowTest : public calctest::CalcFixture {
protected:
    void SetUp() override
    {
        CalcFixture::SetUp();
        writeFile("acct.properties", calctest::acctTariff);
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
    ASSERT_EQ(window.lbReaders->count(), 1);
    EXPECT_EQ(window.lbReaders->item(0)->text(), QStringLiteral("connections.log"));

    window.lbReaders->clearSelection();
    window.lbReaders->item(0)->setSelected(true);
    window.dtpFrom->setDate(QDate(2026, 12, 1));
    window.dtpTo->setDate(QDate(2026, 12, 31));
    window.sbOK->click();

    const QStringList lines = window.memo->toPlainText().split(QLatin1Char('\n'));
    QStringList report;
    for (const std::string& line : calctest::acctReportLines)
        report.append(QString::fromStdString(line));
    ASSERT_EQ(lines.size(), report.size() + 1);
    EXPECT_EQ(lines.mid(0, report.size()), report);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("time: ")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The run moved the range to whole days.
    EXPECT_NEAR(window.toDate(), at(2026, 12, 31, 23, 59, 59, 999), 1e-9);
}

TEST_F(TMainWindowTest, NoSelectionAndFromAfterToGiveBothBoxesInOrder)
{
    TMainWindow window;
    window.show();
    QApplication::processEvents();
    window.memo->setPlainText(QStringLiteral("earlier"));
    window.lbReaders->clearSelection();
    window.dtpFrom->setDate(QDate(2026, 12, 9));
    window.dtpTo->setDate(QDate(2026, 12, 8));

    platform::DialogCapture dialogs;
    window.calculateAction->trigger();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].text, "Please select a readers file first.");
    EXPECT_EQ(dialogs.shown()[1].text, "'From' should be before 'To' ;-).");
    EXPECT_EQ(dialogs.shown()[1].kind, platform::DialogKind::Error);
    EXPECT_EQ(window.memo->toPlainText(), QStringLiteral("earlier"));
}

TEST_F(TMainWindowTest, FailedRunShowsTheErrorEntryInABox)
{
    std::remove(dir.file("connections.log").c_str());
    TMainWindow window;
    window.dtpFrom->setDate(QDate(2026, 12, 1));
    window.dtpTo->setDate(QDate(2026, 12, 31));
    platform::DialogCapture dialogs;
    window.sbOK->click();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_NE(dialogs.shown()[0].text.find("ERROR: TMainForm.calculateActionExecute: "),
              std::string::npos);
    EXPECT_NE(dialogs.shown()[0].text.find("File 'connections.log' not found."), std::string::npos);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
