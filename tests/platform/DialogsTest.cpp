/*
 * Checks how dialogs are shown and intercepted. With no hook set, each dialog goes to standard
 * error as its kind and text. A DialogCapture records dialogs while it lives and then restores the
 * hook that was set before it. setDialogHook returns the hook it replaces, so it can be put back.
 */
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

using platform::DialogCapture;
using platform::DialogKind;

TEST(Dialogs, WithoutApplicationKindAndTextGoToStandardError)
{
    testing::internal::CaptureStderr();
    platform::showErrorDialog("disk full");
    platform::showInformationDialog("line 1\r\nline 2");
    // The text is printed as it stands, \r\n included, on one line per dialog after its kind.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error dialog: disk full\ninformation dialog: line 1\r\nline 2\n");
}

TEST(Dialogs, CaptureRecordsInOrderAndNestedCapturesRestoreTheOuterOne)
{
    DialogCapture outer;
    platform::showErrorDialog("first");
    {
        // The inner capture sees only its own dialog. Once it ends, the outer capture records
        // again.
        DialogCapture inner;
        platform::showInformationDialog("second");
        ASSERT_EQ(inner.shown().size(), 1u);
        EXPECT_EQ(inner.shown()[0].kind, DialogKind::Information);
        EXPECT_EQ(inner.shown()[0].text, "second");
    }
    platform::showErrorDialog("third");

    ASSERT_EQ(outer.shown().size(), 2u);
    EXPECT_EQ(outer.shown()[0].kind, DialogKind::Error);
    EXPECT_EQ(outer.shown()[0].text, "first");
    EXPECT_EQ(outer.shown()[1].text, "third");
}

TEST(Dialogs, HookMayReplaceItselfWhileItRuns)
{
    DialogCapture capture;
    std::string seen;
    // The new hook replaces the capture's hook, which is returned as previous.
    const auto previous = platform::setDialogHook([&](DialogKind, const std::string& text) {
        // Replacing the running hook must not pull it out from under itself.
        platform::setDialogHook(nullptr);
        seen = text;
    });
    platform::showInformationDialog("once");
    EXPECT_EQ(seen, "once");
    // Putting previous back hands dialogs to the capture again, so the capture records only the
    // last one.
    platform::setDialogHook(previous);
    platform::showErrorDialog("back to the capture");
    ASSERT_EQ(capture.shown().size(), 1u);
    EXPECT_EQ(capture.shown()[0].text, "back to the capture");
}
