// Runs a piece of a test in a forked child that ends the way a program ends normally, through
// exit(): for what must hold while exit() destroys thread-local and static objects (an object
// whose destructor still waits or stops a worker thread then).
#pragma once

#include <functional>

namespace testing_support {

// Forks, runs `body` in the child and ends the child with std::exit(body's result), which
// destroys the thread's thread-local objects, then the static ones. A destructor that has
// something to tell the test ends the child itself with _exit(its own status). The child's
// exit status; -1 when it could not be forked or did not exit normally (a crash, a signal).
int ExitStatusOfChild(const std::function<int()>& body);

}  // namespace testing_support
