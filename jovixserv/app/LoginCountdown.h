// The login dialog's automatic login: six ticks of its one-second timer count down from 5
// to 0, and the sixth starts the login. The timer is the clock; ticks are given by the
// dialog (or a test), one per period.
//
// States: idle, counting, logging in. A login that starts (by the countdown or by the
// user) ends the countdown at once, so a login slower than a tick cannot be started a
// second time from inside the first while that one waits; ticks that were already queued
// then do nothing.
#pragma once

class CLoginCountdown {
public:
    static constexpr int kTicks = 6;

    enum class Step {
        Nothing,  // not counting
        Show,     // show Remaining() in the title and on OK
        Login,    // the countdown ran out: log in now (the countdown has ended)
    };

    void Start() {
        m_counting = true;
        m_count = 0;
    }
    // Stops counting (the user took over, or a login started).
    void Stop() {
        m_counting = false;
        m_count = 0;
    }
    bool IsCounting() const { return m_counting; }
    int Remaining() const { return kTicks - m_count; }

    Step Tick() {
        if (!m_counting) return Step::Nothing;
        if (++m_count < kTicks) return Step::Show;
        Stop();
        return Step::Login;
    }

private:
    bool m_counting = false;
    int m_count = 0;
};
