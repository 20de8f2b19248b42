/*
 * Checks the main window's view on its own, without any calculation: its fixed size and window
 * flags, where each control sits, how each control is set up, and the small methods through which
 * a caller moves dates, readers, memo lines, error boxes and the busy cursor in and out of the
 * view. The DateFormat tests check how a date pattern and a separator become the Qt display format
 * that the date pickers use. Each test builds a fresh view, and shows it only when layout or text
 * positions matter.
 */
#include "ui/TMainWindowView.h"

#include "tests/ui/QtTestApplication.h"
#include "ui/DateFormat.h"

#include "platform/Dialogs.h"
#include "platform/FormatSettings.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Maps the widget's top-left corner into window coordinates, so controls inside panels are
// compared by where they appear in the window rather than in their parent.
QRect windowGeometry(const QWidget& window, const QWidget* widget)
{
    return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
}

TEST(TMainWindowView, WindowFrameAndFont)
{
    TMainWindowView window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ravelin"));
    // The two panels split this height: 153 for the top panel and 325 for the bottom one, 478 in
    // all.
    EXPECT_EQ(window.size(), QSize(366, 478));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // no resizing
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint)); // the window can be closed
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.font().pixelSize(), 11);
}

TEST(TMainWindowView, ControlsSitWhereTheDesignPutsThem)
{
    TMainWindowView window;
    const struct {
        const QWidget* widget;
        QRect geometry;
    } rows[] = {
        {window.Panel2, QRect(0, 0, 366, 153)},
        {window.Panel1, QRect(0, 153, 366, 325)},
        {window.dtpFrom, QRect(48, 16, 105, 25)},
        {window.dtpTo, QRect(192, 16, 105, 25)},
        {window.sbOK, QRect(320, 16, 25, 25)},
        {window.lbReaders, QRect(16, 48, 329, 81)},
    };
    // Each control's rectangle is compared in window coordinates, and a failing row prints the
    // control's object name.
    for (const auto& row : rows)
        EXPECT_EQ(windowGeometry(window, row.widget), row.geometry)
            << row.widget->objectName().toStdString();
    EXPECT_EQ(window.Label1->pos(), QPoint(17, 22));
    EXPECT_EQ(window.Label1->text(), QStringLiteral("From:"));
    EXPECT_EQ(window.Label2->pos(), QPoint(162, 24));
    EXPECT_EQ(window.Label2->text(), QStringLiteral("To:"));

    // The memo fills the bottom panel.
    window.show();
    // Layout settles only after pending events run, so the memo's geometry is checked after this
    // call.
    QApplication::processEvents();
    EXPECT_EQ(window.memo->parentWidget(), window.Panel1);
    EXPECT_EQ(window.memo->geometry(), window.Panel1->contentsRect());
}

TEST(TMainWindowView, ControlKinds)
{
    TMainWindowView window;
    EXPECT_TRUE(window.dtpFrom->calendarPopup());
    EXPECT_TRUE(window.dtpTo->calendarPopup());
    EXPECT_EQ(window.dtpFrom->displayFormat(), ui::shortDateDisplayFormat());
    EXPECT_EQ(window.lbReaders->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(window.memo->isReadOnly());
    EXPECT_EQ(window.memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(window.sbOK->autoRaise());
    // Because calculateAction is the button's default action, the button shows the action's text
    // "OK", and one click triggers the action exactly once, as the counter below shows.
    EXPECT_EQ(window.sbOK->defaultAction(), window.calculateAction);
    EXPECT_EQ(window.calculateAction->text(), QStringLiteral("OK"));
    EXPECT_EQ(window.sbOK->text(), QStringLiteral("OK"));

    int triggered = 0;
    QObject::connect(window.calculateAction, &QAction::triggered, [&] { ++triggered; });
    window.sbOK->click();
    EXPECT_EQ(triggered, 1);
}

TEST(TMainWindowView, DatePickersKeepTheTimeOfDayTheyWereGiven)
{
    TMainWindowView window;
    // These values carry a time of day, while the pickers show only the date.
    const TDateTime from = platform::encodeDateTime(2026, 2, 1, 0, 0, 0, 0);
    const TDateTime to = platform::encodeDateTime(2026, 2, 28, 23, 59, 59, 999);
    window.setFromDate(from);
    window.setToDate(to);
    EXPECT_EQ(window.dtpFrom->date(), QDate(2026, 2, 1));
    EXPECT_EQ(window.dtpTo->date(), QDate(2026, 2, 28));
    // fromDate and toDate return the full values, time included; EXPECT_NEAR allows for the
    // floating-point encoding.
    EXPECT_NEAR(window.fromDate(), from, 1e-9);
    EXPECT_NEAR(window.toDate(), to, 1e-9);

    // The user picks another day: the time part stays.
    window.dtpTo->setDate(QDate(2026, 3, 31));
    // The 23:59:59.999 given earlier through setToDate stays with the newly picked day.
    EXPECT_NEAR(window.toDate(), platform::encodeDateTime(2026, 3, 31, 23, 59, 59, 999), 1e-9);
}

TEST(TMainWindowView, ReaderListIsSingleChoice)
{
    TMainWindowView window;
    // -1 means that no reader is selected, which is also the answer for an empty list.
    EXPECT_EQ(window.selectedReader(), -1);
    window.addReader("connections.log");
    window.addReader("b\xe4ume.log"); // not valid UTF-8: comes back byte for byte
    EXPECT_EQ(window.readerCount(), 2);
    EXPECT_EQ(window.selectedReader(), -1);
    // setSelectedReader takes an index, and -1 clears the selection, as checked further down.
    window.setSelectedReader(1);
    EXPECT_EQ(window.selectedReader(), 1);
    EXPECT_EQ(window.readerAt(1), "b\xe4ume.log");
    window.setSelectedReader(0);
    // Selecting item 0 deselects item 1, so exactly one item stays selected.
    EXPECT_EQ(window.lbReaders->selectedItems().size(), 1);
    EXPECT_EQ(window.selectedReader(), 0);
    window.setSelectedReader(-1);
    EXPECT_EQ(window.selectedReader(), -1);
    window.clearReaders();
    EXPECT_EQ(window.readerCount(), 0);
}

TEST(TMainWindowView, MemoTakesLinesAsGiven)
{
    TMainWindowView window;
    window.appendMemoLine("old");
    // clearMemo removes the earlier line, so only the lines appended after it remain.
    window.clearMemo();
    window.appendMemoLine("all\t\t122s\t= 0.24EUR");
    window.appendMemoLine(" ");
    window.appendMemoLine("");
    // Lines are appended as given, with tabs and spaces kept. The blank line gives " " and the
    // empty line gives an empty last line, hence the trailing newline.
    EXPECT_EQ(window.memo->toPlainText(), QStringLiteral("all\t\t122s\t= 0.24EUR\n \n"));
}

// The report's columns line up in the window's font: the seconds of the
// intervals and the figures' values in one column, the costs in the next,
// however long the names; the text keeps its tabs.
TEST(TMainWindowView, MemoLinesUpTheReportsColumns)
{
    TMainWindowView window;
    std::vector<std::string> report = {
        "properties: [dialup.properties]", "weekend\t\t19630s\t= 6.68EUR", "day\t\t13943s\t= 14.46EUR",
        "morning\t\t0s\t= 0.00EUR", " ", "free tacts used:  \t26 tacts", "total time:  \t78260s",
        "total costs: \t43.10EUR"};
    for (const std::string& line : report)
        window.appendMemoLine(line);
    window.show();
    QApplication::processEvents();
    // Where the text after the tabs of a line begins, in pixels.
    const auto column = [&window](int line) {
        const QTextBlock block = window.memo->document()->findBlockByNumber(line);
        const QString text = block.text();
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + static_cast<int>(text.lastIndexOf(QLatin1Char('\t'))) + 1);
        return window.memo->cursorRect(cursor).left();
    };
    // Measures where the text after a line's first double tab begins, which is where the seconds
    // start.
    const auto secondsColumn = [&window](int line) {
        const QTextBlock block = window.memo->document()->findBlockByNumber(line);
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + static_cast<int>(block.text().indexOf(QLatin1String("\t\t"))) + 2);
        return window.memo->cursorRect(cursor).left();
    };
    const auto expectColumns = [&] {
        const int seconds = secondsColumn(1);
        for (int line : {2, 3})
            EXPECT_EQ(secondsColumn(line), seconds) << report[static_cast<size_t>(line)];
        for (int line : {5, 6, 7}) // within a pixel
            EXPECT_NEAR(column(line), seconds, 1) << report[static_cast<size_t>(line)];
        // Costs start after the last tab, to the right of the seconds, and must line up exactly on
        // the interval lines.
        const int costs = column(1);
        EXPECT_GT(costs, seconds);
        for (int line : {2, 3})
            EXPECT_EQ(column(line), costs) << report[static_cast<size_t>(line)];
    };
    expectColumns();
    EXPECT_EQ(window.memo->document()->findBlockByNumber(1).text(), QStringLiteral("weekend\t\t19630s\t= 6.68EUR"));
    // A name longer than the labels.
    window.clearMemo();
    report[3] = "weekend and holidays\t\t0s\t= 0.00EUR";
    for (const std::string& line : report)
        window.appendMemoLine(line);
    // The new text needs its events processed before cursor rectangles are measured again.
    QApplication::processEvents();
    expectColumns();
}

TEST(TMainWindowView, ErrorBoxIsAModalErrorDialog)
{
    TMainWindowView window;
    platform::DialogCapture dialogs;
    // showError appears among the captured boxes as an error, with its text unchanged.
    window.showError("Please select a readers file first.");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, platform::DialogKind::Error);
    EXPECT_EQ(dialogs.shown()[0].text, "Please select a readers file first.");
}

TEST(TMainWindowView, BusyCursorIsBalanced)
{
    {
        TMainWindowView window;
        // Each true sets a wait cursor and each false takes it back off.
        window.setBusyCursor(true);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        window.setBusyCursor(false);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        window.setBusyCursor(false); // one restore too many does no harm
        // The view is busy again when it is destroyed at the end of this block.
        window.setBusyCursor(true);
    }
    // A window that goes while busy gives the cursor back.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// In these patterns, m becomes M and the pattern's / becomes the given separator in quotes; other
// literal text is quoted as well, and double-quoted text turns into single-quoted text, as
// "dd\"ab\"mm" shows.
TEST(DateFormat, PatternsBecomeQtFormats)
{
    const struct {
        const char* pattern;
        char separator;
        const char* expected;
    } rows[] = {
        {"mm/dd/yyyy", '/', "MM'/'dd'/'yyyy"},
        {"dd/mm/yyyy", '.', "dd'.'MM'.'yyyy"},
        {"d/m/yy", '-', "d'-'M'-'yy"},
        {"yyyy/mm/dd", '-', "yyyy'-'MM'-'dd"},
        {"dd\"ab\"mm", '/', "dd'ab'MM"},
        {"dd' 'mm", '/', "dd' 'MM"},
        {"ddd, d. mmmm yyyy", '/', "ddd', 'd'. 'MMMM' 'yyyy"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::qtDateFormat(row.pattern, row.separator).toStdString(), row.expected)
            << row.pattern;
}

TEST(DateFormat, ShowsTodayAsTheFormatSettingsDo)
{
    // formatSettings() returns one shared object, so it is saved here and restored at the end to
    // leave the other tests unaffected.
    platform::FormatSettings saved = platform::formatSettings();
    platform::formatSettings().shortDateFormat = "dd/mm/yyyy";
    platform::formatSettings().dateSeparator = '.';
    const QDate day(2026, 12, 7);
    EXPECT_EQ(day.toString(ui::shortDateDisplayFormat()).toStdString(),
              platform::dateToString(platform::encodeDate(2026, 12, 7)));
    // With dd/mm/yyyy and '.', 7 December 2026 reads 07.12.2026, the same text
    // platform::dateToString gives.
    EXPECT_EQ(day.toString(ui::shortDateDisplayFormat()).toStdString(), "07.12.2026");
    platform::formatSettings() = saved;
}

} // namespace
