/*
 * Tests CallAndWait and WaitForFlag, which run a call and then keep processing messages until a
 * bool set by a notification turns true. They return 0 when the flag is set, and 12001 when the
 * wait timeout runs out or a quit message arrives first.
 */
#include "tests/net/NetTestSupport.h"

namespace {

TEST(TCustomSyncWSocketTest, WaitsForAFlagSetByANotification)
{
    nettest::EchoServer echo;
    TWSocket s;
    bool connected = false;
    bool answered = false;
    s.OnSessionConnected = [&](TCustomWSocket*, uint16_t) { connected = true; };
    s.OnDataAvailable = [&](TCustomWSocket* sender, uint16_t) {
        answered = sender->ReceiveText() == "ping";
    };
    s.SetWaitTimeout(15000); // a watchdog only
    EXPECT_EQ(0, s.CallAndWait([&] { nettest::connectTo(s, echo.portText()); }, connected));
    EXPECT_EQ(wsConnected, s.State());
    EXPECT_EQ(0, s.CallAndWait([&] { s.SendText("ping"); }, answered));
    EXPECT_TRUE(answered);
}

TEST(TCustomSyncWSocketTest, APeerThatNeverAnswersTimesOutWith12001)
{
    nettest::PosixPeer silent;
    TWSocket s;
    bool connected = false;
    bool answered = false;
    s.OnSessionConnected = [&](TCustomWSocket*, uint16_t) { connected = true; };
    s.OnDataAvailable = [&](TCustomWSocket*, uint16_t) { answered = true; };
    s.SetWaitTimeout(15000);
    ASSERT_EQ(0, s.CallAndWait([&] { nettest::connectTo(s, silent.portText()); }, connected));
    // The short timeout governs the next wait, and the silent peer never answers it.
    s.SetWaitTimeout(200);
    EXPECT_EQ(12001, s.CallAndWait([&] { s.SendText("hello?"); }, answered));
    EXPECT_FALSE(answered);
}

TEST(TCustomSyncWSocketTest, WithoutTimeoutAQuitMessageEndsTheWait)
{
    TWSocket s;
    s.SetMultiThreaded(true);
    s.SetWaitTimeout(0);
    bool never = false;
    // The quit is posted before the wait starts, so the wait meets it; with timeout 0 nothing else
    // ends the wait.
    platform::postQuitMessage();
    EXPECT_EQ(12001, s.WaitForFlag(never));
    EXPECT_TRUE(s.Terminated());
}

} // namespace
