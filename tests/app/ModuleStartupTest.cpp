// A program that leaves out a module's start-up must fail with a message
// that names what is missing, not run on without it. This test program
// starts nothing before its case (WITHOUT_STARTUP), as such a program would.
#include "basis/BasisModule.h"
#include "basis/Exceptions.h"
#include "calc/TimeCheck.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugEntry.h"
#include "debug/TDebugReader.h"
#include "platform/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

std::string failureOfRead(const std::string& path)
{
    try {
        TBinaryReader(path).read();
    } catch (const IOException& e) {
        return e.message();
    }
    return "no failure";
}

TEST(ModuleStartup, EachStartUpIsNeededAndNamedWhenMissing)
{
    testsupport::TempDir dir;
    const std::string log = dir.file("connections.log");
    TDebugEntries entries;
    entries.add(new TTraceEntry("open connection @acct", "net-log", 3, 0, 0, 46000.5));
    entries.store(log);

    // No entry class is known before the logging module's start-up.
    const std::string unknownEntry = "TBinaryReader.read: (IOException) TFile.readTPObject: (IOException) TFile.createTPObject: "
              "(EClassNotFound) Klasse TTraceEntry nicht gefunden";
    EXPECT_EQ(failureOfRead(log), unknownEntry);
    // The calculation module needs the logging module below it.
    try {
        startCalcModule();
        ADD_FAILURE() << "started without the logging module";
    } catch (const IllegalStateException& e) {
        EXPECT_EQ(e.message(), "startCalcModule: The logging module is not started (startDebugModule).");
    }
    EXPECT_EQ(timeCheckChannel, nullptr);

    startBasisModule();
    EXPECT_EQ(failureOfRead(log), unknownEntry);
    startDebugModule();
    EXPECT_EQ(failureOfRead(log), "no failure");
    {
        // Without "debug.properties" beside the test the channel complains
        // and falls back; that is not what this case is about.
        platform::DialogCapture dialogs;
        testing::internal::CaptureStdout();
        startCalcModule();
        testing::internal::GetCapturedStdout();
    }
    EXPECT_NE(timeCheckChannel, nullptr);
    stopCalcModule();
    stopDebugModule();
    EXPECT_FALSE(debugModuleStarted());
}

} // namespace
