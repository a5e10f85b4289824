// The test camera's still picture as it leaves the camera, for tests that compare what a
// reader of the virtual camera gets with what the writer was given.
#pragma once

#include <vector>

#include "platform/kernel/Kernel.h"

namespace testing_support {

// Bottom-up RGB24, 320 x 240; empty (with a test failure) when the camera gave no frame
// within 20 s.
std::vector<BYTE> TestCameraStill();

}  // namespace testing_support
