#pragma once

#include "calc/TIntervals.h"
#include "calc/TimeCheck.h"

#include "basis/TArrayList.h"
#include "debug/TChannel.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugEntry.h"
#include "debug/TDebugWriter.h"
#include "debug/TDebugWriters.h"
#include "platform/Dialogs.h"
#include "platform/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace calctest {

// The default tariff of the tests: two intervals that cost nothing, day and
// night (08:00 to 23:59:59) on every day of the week.
inline std::string defaultTariff()
{
    return "names=day, night\n"
           "day.startTime=08:00\nday.endTime=19:59:59\n"
           "day.startDay=Monday\nday.endDay=Sunday\n"
           "day.isTacted=false\nday.costs=0\n"
           "night.startTime=20:00\nnight.endTime=23:59:59\n"
           "night.startDay=Monday\nnight.endDay=Sunday\n"
           "night.isTacted=false\nnight.costs=0\n";
}

// A workspace for one test: a temporary directory that is the working
// directory, holds "debug.properties" (read instead of the one beside the
// executable) and the default tariff; the calculation module started on it,
// with list writers on "time-check" that keep every trace and error.
class CalcFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSettings_ = platform::formatSettings();
        platform::formatSettings().decimalSeparator = '.';
        cwd_ = std::make_unique<testsupport::ChangeDirectory>(dir.path());
        testsupport::writeFile(dir.file("debug.properties"), debugProperties());
        writeFile("default.properties", defaultTariff());
        startDebugModule(dir.path() + "/");
        startCalcModule(dir.file("default.properties"));
        auto traces = std::make_unique<TListWriter>();
        traces_ = traces.get();
        timeCheckChannel->traceWriters->add(std::move(traces));
        auto errors = std::make_unique<TListWriter>();
        errors_ = errors.get();
        timeCheckChannel->errorWriters->add(std::move(errors));
    }

    void TearDown() override
    {
        stopCalcModule();
        stopDebugModule();
        cwd_.reset();
        platform::formatSettings() = savedSettings_;
    }

    // No output on the console; "net-log" keeps its log in connections.log.
    virtual std::string debugProperties() const
    {
        return "system.debug.tracesystemout=false\n"
               "system.debug.errorsystemout=false\n"
               "time-check.debug.tracelevel=5\n"
               "net-log.debug.binary-tracefile=connections.log\n";
    }

    void writeFile(const std::string& name, const std::string& text) const
    {
        testsupport::writeFile(dir.file(name), text);
    }

    // The messages traced / reported on "time-check" at or below a level.
    std::vector<std::string> traces(int32_t maxLevel = 0) const { return messages(traces_, maxLevel); }
    std::vector<std::string> errors(int32_t maxLevel = 4) const { return messages(errors_, maxLevel); }
    const TErrorEntry* lastError() const
    {
        const int32_t n = errors_->entries->size();
        return n == 0 ? nullptr : dynamic_cast<const TErrorEntry*>(errors_->entries->entry(n - 1));
    }

    testsupport::TempDir dir;

private:
    static std::vector<std::string> messages(const TListWriter* writer, int32_t maxLevel)
    {
        std::vector<std::string> result;
        for (int32_t i = 0; i < writer->entries->size(); ++i) {
            const TDebugEntry* entry = writer->entries->entry(i);
            if (entry->level <= maxLevel)
                result.push_back(entry->message);
        }
        return result;
    }

    std::unique_ptr<testsupport::ChangeDirectory> cwd_;
    platform::FormatSettings savedSettings_;
    TListWriter* traces_ = nullptr;
    TListWriter* errors_ = nullptr;
};

// An account's tariff: one interval over the whole week, 0.06 EUR per
// started minute.
inline const std::string acctTariff =
    "names=all\n"
    "all.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Monday\nall.endDay=Sunday\n"
    "all.isTacted=true\nall.tactDuration=60\nall.costs=0.06\n";

// What the window shows for two connections of 61 s of "acct" under the
// default tariff of CalcFixture and acctTariff: the report's lines without
// the empty ones, then the empty line before the "time: " line.
inline const std::vector<std::string> acctReportLines = {
    "properties: [default]", "day\t\t0s\t= 0.00EUR", "night\t\t0s\t= 0.00EUR", " ",
    "total time:  \t0s", "total costs: \t0.00EUR", ".", "properties: [acct.properties]",
    "all\t\t122s\t= 0.24EUR", " ", "total time:  \t122s", "total costs: \t0.24EUR", ""};

// A connection log entry as the channel "net-log" writes it.
inline std::unique_ptr<TDebugEntry> logEntry(const std::string& message, TDateTime time)
{
    return std::make_unique<TTraceEntry>(message, "net-log", 3, 0, time, time);
}

// Stores a connection log: entries given as (message, time).
inline void writeLog(const std::string& path,
                     const std::vector<std::pair<std::string, TDateTime>>& entries)
{
    TDebugEntries list;
    for (const auto& [message, time] : entries)
        list.add(logEntry(message, time).release());
    list.store(path);
}

inline TDateTime at(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return platform::encodeDateTime(year, month, day, hour, minute, second, ms);
}

} // namespace calctest
