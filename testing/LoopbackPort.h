// A TCP port on the loopback interface that nothing listens on, for tests of servers that
// cannot be reached and for servers started on a port of the test's choice.
#pragma once

namespace testing_support {

// A port the system handed out for a moment and took back: free right after the call.
int UnusedLoopbackPort();

}  // namespace testing_support
