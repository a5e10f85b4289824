// The login countdown as a state machine, one tick per timer period.
#include <gtest/gtest.h>

#include <vector>

#include "jovixserv/app/LoginCountdown.h"

using Step = CLoginCountdown::Step;

// Drives a CLoginCountdown by hand, one Tick per step, and checks what each tick answers. Start
// arms five Show ticks and a sixth that answers Login; before Start, after Login and after Stop a
// tick answers Nothing.
TEST(LoginCountdown, CountsFiveToOneThenLogsInOnce) {
    CLoginCountdown countdown;
    EXPECT_EQ(countdown.Tick(), Step::Nothing);
    countdown.Start();
    std::vector<int> shown;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(countdown.Tick(), Step::Show);
        shown.push_back(countdown.Remaining());
    }
    EXPECT_EQ(shown, (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(countdown.Tick(), Step::Login);
    EXPECT_FALSE(countdown.IsCounting());
    // Ticks queued while the login runs start nothing.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(countdown.Tick(), Step::Nothing);
}

TEST(LoginCountdown, StoppingAnywhereEndsIt) {
    // With stopAfter 0 the countdown stops before its first tick, with 5 while 1 is showing, just
    // before the tick that would answer Login.
    for (int stopAfter = 0; stopAfter < 6; ++stopAfter) {
        CLoginCountdown countdown;
        countdown.Start();
        for (int i = 0; i < stopAfter; ++i) countdown.Tick();
        countdown.Stop();
        for (int i = 0; i < 8; ++i) EXPECT_EQ(countdown.Tick(), Step::Nothing) << stopAfter;
        countdown.Start();
        EXPECT_EQ(countdown.Tick(), Step::Show);
        EXPECT_EQ(countdown.Remaining(), 5);
    }
}
