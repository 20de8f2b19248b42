#include "platform/MessageBoxes.h"

#include "platform/Dialogs.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

TEST(MessageBoxes, ApplicationWithoutAScreenWritesToStandardErrorInsteadOfBlocking)
{
    char program[] = "MessageBoxesTest";
    char option[] = "-platform";
    char offscreen[] = "offscreen";
    char* argv[] = {program, option, offscreen, nullptr};
    int argc = 3;
    platform::startMessageBoxes();
    // Before the application exists there is nothing to show a box on.
    testing::internal::CaptureStderr();
    platform::showInformationDialog("too early");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "information dialog: too early\n");

    QApplication application(argc, argv);
    // Should a box open after all, close it, so that the test fails instead
    // of waiting for a click nobody can make.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    closer.start(20);

    testing::internal::CaptureStderr();
    platform::showErrorDialog("no screen");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error dialog: no screen\n");
}
