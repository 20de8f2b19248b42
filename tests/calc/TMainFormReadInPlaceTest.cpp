// The log read into one buffer and walked in place gives exactly what the
// list reader's walk gives: the same report, traces, errors, connection
// records and repaired log bytes, on random logs with foreign entries,
// redundant opens and closes, entries of every class, and damaged frames.
#include "calc/TMainForm.h"

#include "calc/ConnectionExport.h"
#include "calc/HeadlessView.h"
#include "tests/calc/CalcFixture.h"
#include "tests/support/Bytes.h"

#include "debug/LogBuffer.h"
#include "platform/Dialogs.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>

namespace {

using calctest::at;
using testsupport::f64;
using testsupport::le32;

// How a case's log is damaged after it is written.
enum class Damage {
    none,
    classNameCase,       // class names in other letter case
    negativeLength,      // an empty source stored with the length -1
    trailingBytes,       // bytes after the end of the list's frame
    truncated,           // the file cut short anywhere
    flippedByte,         // one byte changed anywhere after the header
    wrongCount,          // N one more or one less
    wrongListLength,     // L one more or one less
    wrongFrameLength,    // an entry's frame length one more or one less
    unknownClass,        // an entry of a class that is no log entry
};

struct Row {
    const char* name;
    Damage damage;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// One entry as the log stores it.
struct LogEntry {
    std::string className = "TTraceEntry";
    std::string message;
    std::string source = "net-log";
    int32_t flags = 3;
    int32_t level = 0;
    TDateTime startTime = 0;
    TDateTime time = 0;
    std::string exceptionMessage, exceptionClass, systemMessage; // TErrorEntry only
    bool negativeSource = false;
};

std::string stored(const LogEntry& e)
{
    std::string record = le32(static_cast<int32_t>(e.message.size())) + e.message;
    record += e.negativeSource ? le32(-1) : le32(static_cast<int32_t>(e.source.size())) + e.source;
    record += le32(e.flags) + le32(e.level) + f64(e.startTime) + f64(e.time);
    if (e.className.size() == 11 && (e.className[1] == 'E' || e.className[1] == 'e'))
        for (const std::string* s : {&e.exceptionMessage, &e.exceptionClass, &e.systemMessage})
            record += le32(static_cast<int32_t>(s->size())) + *s;
    return le32(static_cast<int32_t>(e.className.size())) + e.className +
           le32(static_cast<int32_t>(record.size())) + record;
}

// A random connection log of up to 40 entries. The accounts: "acct" with
// its own tariff, "Alpha" without one, "broken" and "empty" whose tariffs
// fail to load at every connection, "zero" whose tariff cannot bill (the run fails at
// its first priced connection), and names in other letter case and with
// blanks; now and then a close without a name, which fails the run.
std::string randomLog(std::mt19937& random, Damage damage)
{
    const auto chance = [&random](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    const auto pick = [&random](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    const std::vector<std::string> accounts = {"acct", "acct", "Alpha", "ACCT", " acct ", "broken", "empty", "zero"};
    const std::vector<std::string> foreign = {"modem reset", "", "open connection", "close connection",
                                              "opened connection @acct", "connection @acct"};
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    TDateTime time = at(2026, 11, 30, 22, 0);
    std::vector<LogEntry> entries;
    for (int i = 0; i < count; ++i) {
        LogEntry e;
        const int what = std::uniform_int_distribution<int>(0, 99)(random);
        std::string account = pick(accounts);
        if (account == "zero" && !chance(20))
            account = "acct";
        if (what < 40)
            e.message = (chance(10) ? "Open Connection @" : "open connection @") + account;
        else if (what < 80)
            e.message = (chance(10) ? "CLOSE connection @" : "close connection @") + account;
        else if (what < 97)
            e.message = pick(foreign);
        else
            e.message = chance(50) ? "close connection @" : "close connection @  ";
        time += std::uniform_int_distribution<int>(1, 4000)(random) / 86400.0;
        e.time = time;
        if (chance(3))
            e.time = chance(50) ? std::numeric_limits<double>::quiet_NaN() : HUGE_VAL;
        e.startTime = chance(50) ? 0 : time - 0.01;
        e.flags = std::uniform_int_distribution<int>(0, 7)(random);
        e.level = std::uniform_int_distribution<int>(-1, 9)(random);
        if (chance(15))
            e.source = "";
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        if (kind == 0) {
            e.className = "TErrorEntry";
            e.exceptionMessage = chance(50) ? "lost\tcarrier\r\n" : "";
            e.exceptionClass = chance(50) ? "IOException" : "";
            e.systemMessage = chance(50) ? "No carrier" : "";
        } else if (kind == 1) {
            e.className = "TDebugEntry";
        }
        if (damage == Damage::classNameCase && chance(30))
            for (char& c : e.className)
                if (chance(50))
                    c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
        if (damage == Damage::negativeLength && e.source.empty() && chance(50))
            e.negativeSource = true;
        if (damage == Damage::unknownClass && chance(5))
            e.className = chance(50) ? "TStringList" : "TString";
        entries.push_back(e);
    }
    std::string body;
    std::vector<size_t> starts;
    for (const LogEntry& e : entries) {
        starts.push_back(body.size());
        body += stored(e);
    }
    int32_t n = static_cast<int32_t>(entries.size());
    int32_t length = static_cast<int32_t>(body.size()) + 4;
    if (damage == Damage::wrongCount)
        n += chance(50) ? 1 : -1;
    if (damage == Damage::wrongListLength)
        length += chance(50) ? 1 : -1;
    if (damage == Damage::wrongFrameLength && !starts.empty()) {
        const size_t at = starts[std::uniform_int_distribution<size_t>(0, starts.size() - 1)(random)];
        const size_t frame = at + 4 + 11;
        int32_t value = 0;
        std::memcpy(&value, body.data() + frame, 4);
        body.replace(frame, 4, le32(value + (chance(50) ? 1 : -1)));
    }
    std::string log = std::string(TDebugEntries::header) + le32(length) + le32(n) + body;
    if (damage == Damage::trailingBytes)
        log += std::string(static_cast<size_t>(std::uniform_int_distribution<int>(1, 9)(random)), '\x07');
    if (damage == Damage::truncated)
        log.resize(std::uniform_int_distribution<size_t>(0, log.size())(random));
    if (damage == Damage::flippedByte && log.size() > 58) {
        const size_t at = std::uniform_int_distribution<size_t>(58, log.size() - 1)(random);
        log[at] = static_cast<char>(log[at] ^ (1 << std::uniform_int_distribution<int>(0, 7)(random)));
    }
    return log;
}

// Everything a run shows or leaves behind.
struct Outcome {
    bool reported = false;
    std::vector<std::string> memo;
    std::vector<std::string> traces;
    std::vector<std::string> errors;
    std::vector<std::string> dialogs;
    std::string csv;
    std::string log;

    bool operator==(const Outcome&) const = default;
};

class TMainFormReadInPlaceTest : public calctest::CalcFixture, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        CalcFixture::SetUp();
        writeFile("acct.properties", calctest::acctTariff);
        writeFile("broken.properties", "names=all\nall.startTime=00:00\n");
        writeFile("empty.properties", "");
        writeFile("zero.properties", "names=all\n"
                                     "all.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Monday\n"
                                     "all.endDay=Sunday\nall.isTacted=true\nall.tactDuration=0\n"
                                     "all.costs=0.06\n");
        auto traces = std::make_unique<TListWriter>();
        traces_ = traces.get();
        timeCheckChannel->traceWriters->add(std::move(traces));
        auto errors = std::make_unique<TListWriter>();
        errors_ = errors.get();
        timeCheckChannel->errorWriters->add(std::move(errors));
    }

    Outcome run(const std::string& log, bool inPlace)
    {
        testsupport::writeFile(dir.file("connections.log"), log);
        traces_->entries->clear();
        errors_->entries->clear();
        HeadlessView view;
        TMainForm form(view);
        form.FormCreate();
        form.readsInPlace = inPlace;
        view.from = at(2026, 12, 1, 0, 0);
        view.to = at(2026, 12, 31, 0, 0);
        Outcome outcome;
        form.onConnection = [&outcome](const TConnectionDetail& detail) {
            calc::appendCsvRecord(outcome.csv, detail);
        };
        {
            const platform::DialogCapture dialogs;
            outcome.reported = form.calculateActionExecute();
            // The error box's text without the moment it was shown.
            for (const auto& shown : dialogs.shown())
                outcome.dialogs.push_back(shown.text.size() > 24 && shown.text[2] == '.' ? shown.text.substr(24)
                                                                                      : shown.text);
        }
        outcome.memo = view.memo;
        if (!outcome.memo.empty())
            outcome.memo.pop_back(); // "time: " and the moment of the run
        for (int32_t i = 0; i < traces_->entries->size(); ++i) {
            const TDebugEntry* entry = traces_->entries->entry(i);
            outcome.traces.push_back(std::to_string(entry->level) + " " + entry->message);
        }
        for (int32_t i = 0; i < errors_->entries->size(); ++i) {
            const auto* entry = dynamic_cast<const TErrorEntry*>(errors_->entries->entry(i));
            outcome.errors.push_back(entry->message + "|" + entry->exceptionClass + "|" +
                                     entry->exceptionMessage + "|" + entry->systemMessage);
        }
        outcome.log = testsupport::readFile(dir.file("connections.log"));
        form.onConnection = nullptr;
        return outcome;
    }

    TListWriter* traces_ = nullptr;
    TListWriter* errors_ = nullptr;
};

TEST_P(TMainFormReadInPlaceTest, GivesWhatTheListReaderGives)
{
    const Row row = GetParam();
    int inPlace = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed * 7919u + static_cast<uint32_t>(row.damage));
        const std::string log = randomLog(random, row.damage);
        testsupport::writeFile(dir.file("probe.log"), log);
        if (LogBuffer::load(dir.file("probe.log")))
            ++inPlace;
        const Outcome reference = run(log, false);
        const Outcome fast = run(log, true);
        EXPECT_EQ(fast.reported, reference.reported) << "seed " << seed;
        EXPECT_EQ(fast.memo, reference.memo) << "seed " << seed;
        EXPECT_EQ(fast.traces, reference.traces) << "seed " << seed;
        EXPECT_EQ(fast.errors, reference.errors) << "seed " << seed;
        EXPECT_EQ(fast.dialogs, reference.dialogs) << "seed " << seed;
        EXPECT_EQ(fast.csv, reference.csv) << "seed " << seed;
        EXPECT_TRUE(fast.log == reference.log) << "seed " << seed << ": the repaired logs differ";
        if (HasFailure())
            break;
    }
    // The undamaged logs, and those in other letter case, are the buffer's.
    if (row.damage == Damage::none || row.damage == Damage::classNameCase) {
        EXPECT_EQ(inPlace, 60);
    }
    // The ones the list reader reads in a form of its own are not.
    if (row.damage == Damage::trailingBytes) {
        EXPECT_EQ(inPlace, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RandomLogs, TMainFormReadInPlaceTest,
    ::testing::Values(Row{"Undamaged", Damage::none}, Row{"ClassNameCase", Damage::classNameCase},
                      Row{"NegativeStringLength", Damage::negativeLength},
                      Row{"TrailingBytes", Damage::trailingBytes}, Row{"Truncated", Damage::truncated},
                      Row{"FlippedByte", Damage::flippedByte}, Row{"WrongCount", Damage::wrongCount},
                      Row{"WrongListLength", Damage::wrongListLength},
                      Row{"WrongFrameLength", Damage::wrongFrameLength},
                      Row{"UnknownClass", Damage::unknownClass}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
