#include "debug/TDebugObject.h"

#include "basis/Exceptions.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <new>

namespace {

struct Reported {
    std::string standardOutput;
    std::vector<platform::DialogCapture::Shown> dialogs;
};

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
    const auto previous = platform::setDialogHook(
        [](platform::DialogKind, const std::string&) { throw IOException("no screen"); });
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(object.internalError(std::string("still fine")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DEBUG: INTERNAL ERROR: msg: still fine\n");
    platform::setDialogHook(previous);
}
