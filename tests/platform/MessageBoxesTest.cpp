#include "platform/MessageBoxes.h"

#include "platform/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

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

// A log entry's text in a box: titled as the window, its tabs and line
// ends as a box can wrap them.
TEST(MessageBoxes, BoxIsTitledRavelinAndShowsEntriesWithoutTabs)
{
    char program[] = "MessageBoxesTest";
    char option[] = "-platform";
    char offscreen[] = "offscreen";
    char* argv[] = {program, option, offscreen, nullptr};
    int argc = 3;
    QApplication application(argc, argv);
    const std::unique_ptr<QMessageBox> box(platform::makeMessageBox(
        platform::DialogKind::Error, "13.12.2026 04:11:36.795 time-check: ERROR: run: \r\n\r\n\texception\r\n"
                                     "\tclass: IOException\r\n\tmessage: File 'x.log' not found.\r\n\r\n"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Ravelin"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), QStringLiteral("13.12.2026 04:11:36.795 time-check: ERROR: run: \n\n    exception\n"
                                          "    class: IOException\n    message: File 'x.log' not found.\n\n"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
}
