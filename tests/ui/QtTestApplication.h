#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

// One QApplication for the whole test program, made before the first test
// and destroyed after the last (tests run on Qt's offscreen platform).
class QtTestApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "ravelin-ui-test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

inline const bool qtTestApplicationRegistered =
    (::testing::AddGlobalTestEnvironment(new QtTestApplication), true);
