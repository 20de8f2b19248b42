/*
 * Checks how TDebugObject reports internal errors and how its guard contains failures. Each report
 * is written to standard output and also shown as one error dialog; the capture helper gathers
 * both for a single call. Guarded exposes the protected guard, so the tests can check how its
 * result and report depend on what the step throws.
 */
#include "debug/TDebugObject.h"

#include "basis/Exceptions.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

// Everything one report produced: the captured standard output and the dialogs shown during the
// call.
struct Reported {
    std::string standardOutput;
    std::vector<platform::DialogCapture::Shown> dialogs;
};

// The DialogCapture is created before output capture starts and stays alive until both results are
// taken, so any dialog raised by report is recorded.
template <class Report>
Reported capture(Report report)
{
    platform::DialogCapture dialogs;
    testing::internal::CaptureStdout();
    report();
    Reported result;
    result.standardOutput = testing::internal::GetCapturedStdout();
    result.dialogs = dialogs.shown();
    return result;
}

} // namespace

// Standard output gets the report text plus a newline, and one error dialog gets the same text
// without it.
TEST(TDebugObject, InternalErrorGoesToStandardOutputThenToAnErrorDialog)
{
    const TDebugObject object;
    const InvalidKeyException cause("THashtable.get: Key: k not found.");
    const std::bad_alloc outOfMemory;

    const struct {
        const char* name;
        std::function<void()> report;
        std::string text;
    } cases[] = {
        {"methodAndException", [&] { object.internalError("TChannel.trace", &cause); },
         "DEBUG: INTERNAL ERROR: method: <TChannel.trace>\r\n     exClass: InvalidKeyException"
         "\r\n     exMsg:   THashtable.get: Key: k not found."},
        {"standardLibraryException", [&] { object.internalError("X.y", &outOfMemory); },
         "DEBUG: INTERNAL ERROR: method: <X.y>\r\n     exClass: "
             + platform::exceptionClassName(outOfMemory)
             + "\r\n     exMsg:   " + platform::exceptionMessage(outOfMemory)},
        {"noException", [&] { object.internalError("TDebugList.get(string)", nullptr); },
         "DEBUG: INTERNAL ERROR: method: <TDebugList.get(string)> unknown exception"},
        {"exceptionOnly", [&] { object.internalError(&cause); },
         "DEBUG: INTERNAL ERROR: method: <unknown>\r\n     exClass: InvalidKeyException"
         "\r\n     exMsg:   THashtable.get: Key: k not found."},
        {"text", [&] { object.internalError(std::string("lost entry")); },
         "DEBUG: INTERNAL ERROR: msg: lost entry"},
    };
    for (const auto& c : cases) {
        const Reported reported = capture(c.report);
        EXPECT_EQ(reported.standardOutput, c.text + "\n") << c.name;
        ASSERT_EQ(reported.dialogs.size(), 1u) << c.name;
        EXPECT_EQ(reported.dialogs[0].kind, platform::DialogKind::Error) << c.name;
        EXPECT_EQ(reported.dialogs[0].text, c.text) << c.name;
    }
}

TEST(TDebugObject, InternalErrorSwallowsAFailingDialog)
{
    const TDebugObject object;
    // The hook replaces dialog display with one that throws, and internalError must still print
    // its text and return normally.
    const auto previous = platform::setDialogHook(
        [](platform::DialogKind, const std::string&) { throw IOException("no screen"); });
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(object.internalError(std::string("still fine")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DEBUG: INTERNAL ERROR: msg: still fine\n");
    // Restoring the previous hook keeps the throwing one from reaching later tests.
    platform::setDialogHook(previous);
}

namespace {

// Opens the guard to the test.
class Guarded : public TDebugObject {
public:
    using TDebugObject::guarded;
};

} // namespace

// guarded runs the step and returns true when nothing escapes. On any throw (library exception,
// standard exception or another value) it reports through internalError under the given method
// name and returns false. The test expects no exception to escape.
TEST(TDebugObject, GuardReportsWhateverTheStepRaisesAndLetsNothingOut)
{
    const Guarded object;
    const struct {
        const char* name;
        std::function<void()> step;
        bool ranThrough;
        std::string reported;
    } cases[] = {
        {"nothingRaised", [] {}, true, ""},
        {"libraryException", [] { throw IOException("disk gone"); }, false,
         "DEBUG: INTERNAL ERROR: method: <TChannel.trace>\r\n     exClass: IOException"
         "\r\n     exMsg:   disk gone\n"},
        {"standardException", [] { throw std::out_of_range("index 7"); }, false,
         "DEBUG: INTERNAL ERROR: method: <TChannel.trace>\r\n     exClass: "
             + platform::exceptionClassName(std::out_of_range("index 7")) + "\r\n     exMsg:   index 7\n"},
        {"anythingElse", [] { throw 42; }, false,
         "DEBUG: INTERNAL ERROR: method: <TChannel.trace> unknown exception\n"},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected result makes the check fail if guarded never
        // assigns it.
        bool ranThrough = !c.ranThrough;
        const Reported reported = capture([&] { ranThrough = object.guarded("TChannel.trace", c.step); });
        EXPECT_EQ(ranThrough, c.ranThrough) << c.name;
        EXPECT_EQ(reported.standardOutput, c.reported) << c.name;
        // A dialog is shown exactly when something was reported.
        EXPECT_EQ(reported.dialogs.size(), c.reported.empty() ? 0u : 1u) << c.name;
    }
}
