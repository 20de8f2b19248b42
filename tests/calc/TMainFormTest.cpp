/*
 * Drives TMainForm through a HeadlessView, whose fields the form reads and writes in place of its
 * controls: the From and To dates, the readers list and selection, the memo, the error boxes and
 * the cursor. The tests cover start-up, the input checks, the repair of the connection log, a
 * priced run and failed runs. SetUp runs the fixture's setup, builds a fresh view and form, calls
 * FormCreate, writes the acct tariff and sets a December 2026 range. Tests that loop over cases
 * call TearDown and SetUp again, so each case gets a fresh form, log and trace list. Helpers read
 * the log back, take its inode and build the expected repair trace text.
 */
#include "calc/TMainForm.h"

#include "calc/HeadlessView.h"
#include "calc/TIntervalsCollection.h"
#include "tests/calc/CalcFixture.h"

#include "basis/Exceptions.h"
#include "basis/TStringtable.h"
#include "debug/TDebugReader.h"

#include <sys/stat.h>

namespace {

using calctest::at;
using Log = std::vector<std::pair<std::string, TDateTime>>;

class TMainFormTest : public calctest::CalcFixture {
protected:
    void SetUp() override
    {
        CalcFixture::SetUp();
        // The view is reset first, so values left by an earlier case in a loop never reach the new
        // form.
        view = HeadlessView();
        form = std::make_unique<TMainForm>(view);
        // FormCreate fills the view with the current month, the readers and a selection; the range
        // is set after it so the December range replaces the month.
        form->FormCreate();
        writeFile("acct.properties", calctest::acctTariff);
        // A run over December 2026 on the log of "net-log".
        view.from = at(2026, 12, 1, 0, 0);
        view.to = at(2026, 12, 31, 0, 0);
    }

    void TearDown() override
    {
        // The form goes before the fixture's teardown, the reverse of the order in SetUp.
        form.reset();
        CalcFixture::TearDown();
    }

    void writeLog(const Log& entries) const { calctest::writeLog(dir.file("connections.log"), entries); }

    std::vector<std::string> logMessages() const
    {
        // The log is read back after readLog, so entries removed by a repair are missing from the
        // result.
        TBinaryReader reader(dir.file("connections.log"));
        const std::unique_ptr<TDebugEntries> entries = reader.read();
        std::vector<std::string> messages;
        for (int32_t i = 0; i < entries->size(); ++i)
            messages.push_back(entries->entry(i)->message);
        return messages;
    }

    ino_t logInode() const
    {
        struct stat info {};
        // Gives 0 when stat fails. CleanLogIsNotRewritten compares the inode before and after a
        // run, so a log replaced by a new file shows even if its bytes match.
        return ::stat(dir.file("connections.log").c_str(), &info) == 0 ? info.st_ino : 0;
    }

    // Builds the trace line for one removed entry; for example kind "redundant open", message
    // "open connection @acct" and index 0 give "ravcount.exe: repair log: corrupt entry (redundant
    // open): 'open connection @acct' @<time> #0".
    static std::string repair(const std::string& kind, const std::string& message, TDateTime time,
                              int index)
    {
        // Only the "not connection log" kind has no space between the colon and the quoted
        // message.
        const std::string blank = kind == "not connection log" ? "" : " ";
        return "ravcount.exe: repair log: corrupt entry (" + kind + "):" + blank + "'" + message +
               "' @" + platform::dateTimeToString(time) + " #" + std::to_string(index);
    }

    HeadlessView view;
    std::unique_ptr<TMainForm> form;
};

// Uses its own view and form so that it sees FormCreate's defaults rather than SetUp's range; the
// ',' separator set beforehand shows that FormCreate sets it back to '.'.
TEST_F(TMainFormTest, StartUpShowsTheCurrentMonthAndTheLogs)
{
    HeadlessView fresh;
    platform::formatSettings().decimalSeparator = ',';
    TMainForm created(fresh);
    created.FormCreate();
    int year = 0, month = 0, day = 0;
    platform::decodeDate(platform::now(), year, month, day);
    EXPECT_EQ(fresh.from, platform::encodeDate(year, month, 1));
    // To is the last millisecond of the month's last day; the comparison is near because TDateTime
    // holds the time as a fraction of a day.
    EXPECT_NEAR(fresh.to,
                platform::encodeDateTime(year, month, platform::daysInMonth(year, month), 23, 59, 59, 999),
                1e-9);
    EXPECT_EQ(fresh.readers, std::vector<std::string>{"connections.log"});
    EXPECT_EQ(fresh.selected, 0);
    EXPECT_EQ(platform::formatSettings().decimalSeparator, '.');
}

TEST_F(TMainFormTest, InputChecksShowEveryFailingBoxInOrder)
{
    // An empty list of boxes means validControls passes. "same day" passes although To's clock
    // time is before From's, and "both" shows that the selection is checked and reported before
    // the range.
    const struct {
        const char* what;
        TDateTime from;
        TDateTime to;
        int selected;
        std::vector<std::string> boxes;
    } rows[] = {
        {"same day", at(2026, 12, 5, 13, 45), at(2026, 12, 5, 8, 0), 0, {}},
        {"no selection", at(2026, 12, 1, 0, 0), at(2026, 12, 2, 0, 0), -1,
         {"Please select a readers file first."}},
        {"From after To", at(2026, 12, 3, 0, 0), at(2026, 12, 2, 0, 0), 0,
         {"'From' should be before 'To' ;-)."}},
        {"both", at(2026, 12, 3, 0, 0), at(2026, 12, 2, 0, 0), -1,
         {"Please select a readers file first.", "'From' should be before 'To' ;-)."}},
    };
    for (const auto& row : rows) {
        // The boxes are cleared for each row, since they would otherwise collect the boxes of
        // earlier rows.
        view.errorBoxes.clear();
        view.from = row.from;
        view.to = row.to;
        view.selected = row.selected;
        EXPECT_EQ(form->validControls(), row.boxes.empty()) << row.what;
        EXPECT_EQ(view.errorBoxes, row.boxes) << row.what;
    }
    // The range covers whole days at both ends.
    view.from = at(2026, 12, 5, 13, 45);
    view.to = at(2026, 12, 5, 8, 0);
    view.selected = 0;
    // A passing check writes the widened range back to the view: From goes to midnight and To to
    // 23:59:59.999 of its day.
    ASSERT_TRUE(form->validControls());
    EXPECT_EQ(view.from, at(2026, 12, 5, 0, 0));
    EXPECT_NEAR(view.to, at(2026, 12, 5, 23, 59, 59, 999), 1e-9);
    // The last trace line records the range as widened.
    EXPECT_EQ(traces(5).back(), "TMainForm.validControls: " + platform::dateTimeToString(view.from) +
                                    " - " + platform::dateTimeToString(view.to));
}

struct RepairCase {
    const char* name;
    Log log;
    // Each line: kind, index in the log as written above of the removed
    // entry, number in the repaired list.
    std::vector<std::tuple<std::string, int, int>> repairs;
    std::vector<std::string> kept;
    // The seconds summed over the acct intervals after the repair; 0 when the collection holds no
    // tariff.
    int64_t pricedSeconds;
};

TEST_F(TMainFormTest, RepairWalk)
{
    const TDateTime t = at(2026, 12, 7, 10, 0);
    // s(n) is n seconds after t as a day fraction; s(71) is 71/86400 of a day after 10:00.
    const auto s = [t](int seconds) { return t + seconds / 86400.0; };
    // In the last case the close of @x is #0 and, once it is gone, the close of @y is #0 as well;
    // with both removed, the junk entry is #1, after the open at 2. The open at 100 is then #2,
    // after open, close. What is priced is 62 - 2 = 60 plus 230 - 200 = 30, which is 90. In "final
    // open stays" the open left at the end is kept, and the upper-case OPEN is not flagged.
    const RepairCase cases[] = {
        {"redundant open",
         {{"open connection @acct", s(0)}, {"open connection @acct", s(10)}, {"close connection @acct", s(71)}},
         {{"redundant open", 0, 0}},
         {"open connection @acct", "close connection @acct"},
         61},
        {"redundant close",
         {{"close connection @x", s(0)}, {"open connection @acct", s(10)}, {"close connection @acct", s(71)}},
         {{"redundant close", 0, 0}},
         {"open connection @acct", "close connection @acct"},
         61},
        {"not connection log",
         {{"open connection @acct", s(0)}, {"modem reset", s(10)}, {"close connection @acct", s(61)}},
         {{"not connection log", 1, 1}},
         {"open connection @acct", "close connection @acct"},
         61},
        {"close in other letter case first",
         {{"Close Connection @X", s(0)}},
         {{"redundant close", 0, 0}},
         {},
         0},
        {"final open stays",
         {{"open connection @acct", s(0)}, {"close connection @acct", s(30)}, {"OPEN connection @acct", s(40)}},
         {},
         {"open connection @acct", "close connection @acct", "OPEN connection @acct"},
         30},
        {"numbers count in the repaired list",
         {{"close connection @x", s(0)},
          {"close connection @y", s(1)},
          {"open connection @acct", s(2)},
          {"junk", s(3)},
          {"close connection @acct", s(62)},
          {"open connection @acct", s(100)},
          {"open connection @acct", s(200)},
          {"close connection @acct", s(230)}},
         {{"redundant close", 0, 0}, {"redundant close", 1, 0}, {"not connection log", 3, 1},
          {"redundant open", 5, 2}},
         {"open connection @acct", "close connection @acct", "open connection @acct",
          "close connection @acct"},
         90},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh run on a fresh log; the traces so far are forgotten.
        TearDown();
        SetUp();
        writeLog(c.log);
        // readLog checks the log, removes the corrupt entries, writes it back, then returns the
        // priced collection.
        const std::unique_ptr<TIntervalsCollection> result = form->readLog();
        std::vector<std::string> expected;
        for (const auto& [kind, logIndex, number] : c.repairs) {
            // The expected text takes the message and time from the log as written, indexed by the
            // entry's place there, and the number from its place in the repaired list.
            const auto& [message, time] = c.log[static_cast<size_t>(logIndex)];
            expected.push_back(repair(kind, message, time, number));
        }
        EXPECT_EQ(traces(0), expected);
        EXPECT_EQ(logMessages(), c.kept);
        // When the repair leaves no entries, as in the letter-case case, there is no tariff and no
        // acct intervals to ask for, so the result counts as 0.
        const int64_t priced =
            result->tariffs->size() == 0 ? 0 : result->getIntervals("acct")->sumSeconds();
        EXPECT_EQ(priced, c.pricedSeconds);
        // Every run sets the view's cursor flag to true and then to false, once each.
        EXPECT_EQ(view.cursor, (std::vector<bool>{true, false}));
    }
}

TEST_F(TMainFormTest, CleanLogIsNotRewritten)
{
    // An empty log needs no repair, so readLog must leave the file's inode and bytes as they were.
    writeLog({});
    const ino_t before = logInode();
    const std::string bytes = testsupport::readFile(dir.file("connections.log"));
    const std::unique_ptr<TIntervalsCollection> result = form->readLog();
    EXPECT_EQ(result->tariffs->size(), 0);
    EXPECT_EQ(logInode(), before);
    EXPECT_EQ(testsupport::readFile(dir.file("connections.log")), bytes);
    EXPECT_EQ(traces(5).front(), "TMainForm.readLog: check 0 entries ...");
}

TEST_F(TMainFormTest, OkShowsTheReportLinesAndTheTime)
{
    // Two connections of 61 seconds each on two days, which the fixture's acctReportLines
    // describe.
    writeLog({{"open connection @acct", at(2026, 12, 7, 10, 0)},
              {"close connection @acct", at(2026, 12, 7, 10, 1, 1)},
              {"open connection @acct", at(2026, 12, 8, 10, 0)},
              {"close connection @acct", at(2026, 12, 8, 10, 1, 1)}});
    view.memo = {"old"};
    const TDateTime before = platform::now();
    ASSERT_TRUE(form->calculateActionExecute());
    const std::vector<std::string>& report = calctest::acctReportLines;
    // The memo is replaced, so "old" is gone; the report lines are followed by one time line.
    ASSERT_EQ(view.memo.size(), report.size() + 1);
    EXPECT_EQ(std::vector<std::string>(view.memo.begin(), view.memo.end() - 1), report);
    const std::string time = view.memo.back();
    EXPECT_EQ(time.rfind("time: ", 0), 0u);
    EXPECT_EQ(time.back(), '.');
    // A string comparison: it holds while the time text sorts at or after the first four
    // characters of the date text taken before the run.
    EXPECT_GE(time, "time: " + platform::dateTimeToString(before).substr(0, 4)); // today's text
    EXPECT_TRUE(view.errorBoxes.empty());
}

TEST_F(TMainFormTest, FailedRunIsReportedOnceInADialogAndKeepsTheMemo)
{
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    } rows[] = {
        {"missing default tariff",
         [&] { startCalcModule(dir.file("gone.properties")); },
         "TMainForm.readLog: (InvalidPropertiesException) TProperty: Textfile: " +
             dir.file("gone.properties") + " does not exist."},
        {"missing log", [&] { std::remove(dir.file("connections.log").c_str()); },
         "TMainForm.readLog: (IOException) TBinaryReader.read: (FileNotFoundException) File "
         "'connections.log' not found."},
        {"malformed account name",
         [&] {
             // The account name after "@" is empty, which the name parser rejects.
             writeLog({{"open connection @", at(2026, 12, 7, 10, 0)},
                       {"close connection @", at(2026, 12, 7, 10, 1)}});
         },
         "TMainForm.readLog: (ParserException) TIntervalsCollection.parseName: Missing or empty "
         "string seperator: 'close connection @'."},
        {"log that needs a repair but cannot be rewritten",
         [&] {
             // An entry that needs a repair, in a read-only file, so the repaired log cannot be
             // written.
             writeLog({{"modem reset", at(2026, 12, 7, 10, 0)}});
             ::chmod(dir.file("connections.log").c_str(), 0444);
         },
         "TMainForm.readLog: (IOException) TFile.open: (IOException) Try to write read only file "
         "'connections.log'."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        // Each row starts from an empty log, so only the change its arrange step makes can fail
        // the run.
        writeLog({});
        row.arrange();
        view.memo = {"previous report"};
        // Collects the dialogs shown during this row.
        platform::DialogCapture dialogs;
        EXPECT_FALSE(form->calculateActionExecute());
        // A failed run leaves the previous memo as it was.
        EXPECT_EQ(view.memo, std::vector<std::string>{"previous report"});
        EXPECT_EQ(view.cursor, (std::vector<bool>{true, false}));
        ASSERT_NE(lastError(), nullptr);
        // calculateActionExecute logs the failure at level 2 as an IOException whose message
        // carries readLog's own message.
        EXPECT_EQ(lastError()->message, "TMainForm.calculateActionExecute: ");
        EXPECT_EQ(lastError()->level, 2);
        EXPECT_EQ(lastError()->exceptionClass, "IOException");
        EXPECT_EQ(lastError()->exceptionMessage, row.message);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].kind, platform::DialogKind::Error);
        // Exactly one error dialog is shown, with the logged error's text.
        EXPECT_EQ(dialogs.shown()[0].text, lastError()->toString());
    }
}

TEST_F(TMainFormTest, TactWithoutLengthEndsTheRunButKeepsEarlierRepairs)
{
    // A tacted band with a tactDuration of 0, which ends the run.
    writeFile("acct.properties", "names=all\n"
                                 "all.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Monday\n"
                                 "all.endDay=Sunday\nall.isTacted=true\nall.tactDuration=0\n"
                                 "all.costs=0.06\n");
    writeLog({{"close connection @x", at(2026, 12, 7, 9, 0)},
              {"open connection @acct", at(2026, 12, 7, 10, 0)},
              {"close connection @acct", at(2026, 12, 7, 10, 1)}});
    platform::DialogCapture dialogs;
    EXPECT_FALSE(form->calculateActionExecute());
    ASSERT_NE(lastError(), nullptr);
    EXPECT_NE(lastError()->exceptionMessage.find("all.tactDuration"), std::string::npos);
    EXPECT_NE(lastError()->exceptionMessage.find("acct.properties"), std::string::npos);
    // The leading close of @x was already removed and the log written back before the run failed,
    // so the repair stays in the file.
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"open connection @acct", "close connection @acct"}));
}

TEST_F(TMainFormTest, ErrorsBelowTheChannelsLevelShowNoDialog)
{
    // With the channel's errorLevel at 1, the level-2 error of a failed run shows no dialog.
    timeCheckChannel->errorLevel = 1;
    startCalcModule(dir.file("gone.properties"));
    platform::DialogCapture dialogs;
    EXPECT_FALSE(form->calculateActionExecute());
    EXPECT_TRUE(dialogs.shown().empty());
}

class TMainFormWithoutLogsTest : public TMainFormTest {
protected:
    std::string debugProperties() const override
    {
        // Turns off trace and error output to system out; with these settings FormCreate lists no
        // readers file.
        return "system.debug.tracesystemout=false\nsystem.debug.errorsystemout=false\n";
    }
};

TEST_F(TMainFormWithoutLogsTest, OkOnlyAsksForALog)
{
    EXPECT_TRUE(view.readers.empty());
    EXPECT_EQ(view.selected, -1);
    // With no selection, OK shows only the box asking for a readers file.
    EXPECT_FALSE(form->calculateActionExecute());
    EXPECT_EQ(view.errorBoxes, std::vector<std::string>{"Please select a readers file first."});
}

} // namespace
