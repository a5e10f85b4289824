#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/NotImplemented.h"

namespace {

HRESULT FirstMissing() { return NOT_IMPLEMENTED(); }
HRESULT SecondMissing() { return NOT_IMPLEMENTED(); }

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(NotImplemented, EachPlaceLogsOnceAndAlwaysGivesENotImpl) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FirstMissing(), E_NOTIMPL);
        EXPECT_EQ(SecondMissing(), E_NOTIMPL);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, "fixme:"), 2) << log;
    EXPECT_EQ(Count(log, "fixme:{anonymous}::FirstMissing (platform/kernel/tests/NotImplementedTest.cpp:9) not implemented\n"), 1)
        << log;
    EXPECT_EQ(Count(log, "fixme:{anonymous}::SecondMissing (platform/kernel/tests/NotImplementedTest.cpp:10)"), 1) << log;
}
