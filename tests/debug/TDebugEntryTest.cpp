/*
 * Checks how debug entries turn into text and how they are copied and reset. The flag bits of an
 * entry choose which prefix parts appear: time, source and duration. Trace entries append their
 * message, plain entries print only the prefix, and error entries add a level label and optional
 * exception and system message lines. Further tests cover the error constructor that takes an
 * exception, flatten, clone and init.
 */
#include "debug/TDebugEntry.h"

#include "basis/Exceptions.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

// 7 December 2026 at 08:05:03.045, chosen so that every part of the formatted time needs a leading
// zero.
const TDateTime sample = platform::encodeDateTime(2026, 12, 7, 8, 5, 3, 45);

// Adding an integer to a TDateTime moves it by whole days, so plus(t, 1, 0, 0, 1, 500) lies
// 86,400,000 + 1,000 + 500 = 86,401,500 ms later, as the moreThanOneDay case expects.
TDateTime plus(TDateTime t, int days, int hour, int minute, int second, int ms)
{
    return t + days + platform::encodeTime(hour, minute, second, ms);
}

} // namespace

TEST(TDebugEntry, TimeToStringPadsEveryPart)
{
    const TTraceEntry entry;
    // The format is day.month.year hours:minutes:seconds.milliseconds, and each field is
    // zero-padded; year 987 prints as 0987.
    EXPECT_EQ(entry.timeToString(sample), "07.12.2026 08:05:03.045");
    EXPECT_EQ(entry.timeToString(platform::encodeDateTime(987, 1, 2, 23, 59, 59, 999)),
              "02.01.0987 23:59:59.999");
}

// One prefix check: the flag bits, the two times whose difference gives the duration, and the text
// expected before the message.
struct PrefixCase {
    const char* name;
    int32_t flags;
    TDateTime startTime;
    TDateTime time;
    const char* expected;
};

class TraceTextForm : public testing::TestWithParam<PrefixCase> {};

TEST_P(TraceTextForm, PrefixFollowsTheDisplayFlags)
{
    const PrefixCase& c = GetParam();
    // Trace entries append the message to the prefix, so only the prefix changes across cases.
    const TTraceEntry entry("open connection @x", "net-log", c.flags, 1, c.startTime, c.time);
    EXPECT_EQ(entry.toString(), std::string(c.expected) + "open connection @x");
}

INSTANTIATE_TEST_SUITE_P(
    Flags, TraceTextForm,
    testing::Values(
        PrefixCase{"none", 0, sample, sample, ": "},
        PrefixCase{"all", 7, plus(sample, 0, 0, 0, 0, 0) - platform::encodeTime(0, 0, 0, 15),
                   sample, "07.12.2026 08:05:03.045 net-log (15 ms): "},
        PrefixCase{"timeOnly", 1, sample, sample, "07.12.2026 08:05:03.045 : "},
        PrefixCase{"sourceOnly", 2, sample, sample, "net-log: "},
        PrefixCase{"startEqualsTime", 4, sample, sample, " (0 ms): "},
        PrefixCase{"startAfterTime", 4, plus(sample, 0, 1, 0, 0, 0), sample, " (0 ms): "},
        PrefixCase{"moreThanOneDay", 4, sample, plus(sample, 1, 0, 0, 1, 500),
                   " (86401500 ms): "},
        PrefixCase{"unknownBitsIgnored", 8 | 16 | 2, sample, sample, "net-log: "},
        // Times read from a damaged file print clamped, never crash.
        PrefixCase{"timesOutOfRange", 5, std::numeric_limits<double>::quiet_NaN(), 1e300,
                   "31.12.9999 23:59:59.999  (0 ms): "}),
    [](const testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

TEST(TDebugEntry, PlainEntryPrintsOnlyThePrefix)
{
    // A plain entry never prints its message; with flags 2 only "src: " appears.
    const TDebugEntry entry("text", "src", 2, 0, sample, sample);
    EXPECT_EQ(entry.toString(), "src: ");
}

// Levels 0 to 4 have their own labels, and every other level, below or above that range, prints
// "-UNKNOWN ERROR- " with no colon. Flags 0 reduce the prefix to ": ", and a blank line follows
// the message.
TEST(TErrorEntry, LevelLabels)
{
    const struct {
        int32_t level;
        const char* label;
    } cases[] = {{0, "NO ERROR: "},      {1, "FATAL ERROR: "},   {2, "ERROR: "},
                 {3, "WARNING: "},       {4, "ERROR NOTICE: "},  {5, "-UNKNOWN ERROR- "},
                 {9, "-UNKNOWN ERROR- "}, {-1, "-UNKNOWN ERROR- "}};
    for (const auto& c : cases) {
        const TErrorEntry entry("", "", "", c.level, "m", "", 0, sample, sample);
        EXPECT_EQ(entry.toString(), std::string(": ") + c.label + "m\r\n\r\n") << c.level;
    }
}

// Exception and system fields handed to an error entry with level 2 and message "failed", plus the
// full text expected from it.
struct ErrorCase {
    const char* name;
    const char* exceptionMessage;
    const char* exceptionClass;
    const char* systemMessage;
    const char* expected;
};

class ErrorTextForm : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTextForm, LinesDependOnWhatIsSet)
{
    const ErrorCase& c = GetParam();
    const TErrorEntry entry(c.exceptionMessage, c.exceptionClass, c.systemMessage, 2, "failed",
                            "time-check", 0, sample, sample);
    EXPECT_EQ(entry.toString(), c.expected);
}

// After the level line, the exception block appears only when a class is set. Its message line
// appears only if the message is also non-empty, and a system message line appears whenever one is
// set. A blank line closes any block. Tabs, CR and LF inside the values are dropped, so
// "bad\tthing\r\nhere" prints as "badthinghere".
INSTANTIATE_TEST_SUITE_P(
    Lines, ErrorTextForm,
    testing::Values(
        ErrorCase{"nothing", "", "", "", ": ERROR: failed\r\n\r\n"},
        ErrorCase{"classAndMessage", "bad\tthing\r\nhere", "IOException", "",
                  ": ERROR: failed\r\n\r\n\texception\r\n\tclass: IOException\r\n"
                  "\tmessage: badthinghere\r\n\r\n"},
        ErrorCase{"classWithoutMessage", "", "IOException", "",
                  ": ERROR: failed\r\n\r\n\texception\r\n\tclass: IOException\r\n\r\n"},
        ErrorCase{"messageWithoutClassIsNotShown", "lost", "", "", ": ERROR: failed\r\n\r\n"},
        ErrorCase{"messageWithoutClassButSystemMessage", "lost", "", "No such\nfile",
                  ": ERROR: failed\r\n\r\n\tsystem message: No suchfile\r\n\r\n"},
        ErrorCase{"everything", "m", "C", "s",
                  ": ERROR: failed\r\n\r\n\texception\r\n\tclass: C\r\n\tmessage: m\r\n"
                  "\tsystem message: s\r\n\r\n"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// This constructor takes the exception itself and a single time; class name and message are read
// from the exception, and a null exception leaves both empty.
TEST(TErrorEntry, TakesClassAndMessageFromTheException)
{
    const FinderException cause("not there");
    // Arguments run exception, system message, level, message, source, flags, time.
    const TErrorEntry withCause(&cause, "sys", 3, "text", "net-log", 0, sample);
    EXPECT_EQ(withCause.exceptionClass, "FinderException");
    EXPECT_EQ(withCause.exceptionMessage, "not there");
    EXPECT_EQ(withCause.systemMessage, "sys");
    EXPECT_EQ(withCause.level, 3);
    EXPECT_EQ(withCause.source, "net-log");

    const TErrorEntry withoutCause(nullptr, "", 2, "text", "net-log", 0, sample);
    EXPECT_EQ(withoutCause.exceptionClass, "");
    EXPECT_EQ(withoutCause.exceptionMessage, "");
}

TEST(TDebugEntry, FlattenRemovesTabsAndLineBreaksButKeepsTheStoredField)
{
    // flatten deletes tab, CR and LF characters instead of replacing them with spaces, so the
    // words around them join.
    EXPECT_EQ(TDebugEntry::flatten("\ta\r\nb\t\n"), "ab");
    const TErrorEntry entry("x\ty", "C", "", 2, "m", "", 0, sample, sample);
    (void)entry.toString();
    EXPECT_EQ(entry.exceptionMessage, "x\ty");
}

TEST(TDebugEntry, CloneKeepsClassAndEveryField)
{
    // clone returns a new object of the same dynamic class with equal fields, owned by the caller
    // through unique_ptr.
    const TTraceEntry trace("t", "s", 7, 3, sample, plus(sample, 0, 0, 0, 1, 0));
    const TErrorEntry error("em", "EC", "sm", 1, "e", "s2", 5, sample, sample);
    const TDebugEntry plain("p", "s3", 1, 2, sample, sample);

    const std::unique_ptr<TMappedObject> t = trace.clone();
    const auto* traceCopy = dynamic_cast<const TTraceEntry*>(t.get());
    ASSERT_NE(traceCopy, nullptr);
    EXPECT_EQ(traceCopy->toString(), trace.toString());
    EXPECT_EQ(traceCopy->level, 3);
    EXPECT_EQ(traceCopy->startTime, trace.startTime);
    EXPECT_EQ(traceCopy->time, trace.time);

    const std::unique_ptr<TMappedObject> e = error.clone();
    const auto* errorCopy = dynamic_cast<const TErrorEntry*>(e.get());
    ASSERT_NE(errorCopy, nullptr);
    EXPECT_EQ(errorCopy->exceptionMessage, "em");
    EXPECT_EQ(errorCopy->exceptionClass, "EC");
    EXPECT_EQ(errorCopy->systemMessage, "sm");
    EXPECT_EQ(errorCopy->toString(), error.toString());

    const std::unique_ptr<TMappedObject> p = plain.clone();
    EXPECT_STREQ(p->className(), "TDebugEntry");
    // A plain entry's copy stays a TDebugEntry and is not promoted to a subclass.
    EXPECT_EQ(dynamic_cast<const TTraceEntry*>(p.get()), nullptr);
}

TEST(TDebugEntry, InitResetsFieldsAndStampsNow)
{
    // The start time 1.0 and time 2.0 differ, so the check that both are equal after init shows
    // that init set both.
    TErrorEntry entry("em", "EC", "sm", 3, "m", "s", 7, 1.0, 2.0);
    const TDateTime before = platform::now();
    entry.init();
    EXPECT_EQ(entry.message, "");
    EXPECT_EQ(entry.source, "");
    EXPECT_EQ(entry.flags, 0);
    EXPECT_EQ(entry.level, 0);
    EXPECT_EQ(entry.exceptionClass, "");
    EXPECT_EQ(entry.exceptionMessage, "");
    EXPECT_EQ(entry.systemMessage, "");
    // The new time can only be checked against a clock reading taken before the call, so the test
    // requires it to be no earlier than that reading.
    EXPECT_GE(entry.time, before);
    EXPECT_EQ(entry.startTime, entry.time);
}
