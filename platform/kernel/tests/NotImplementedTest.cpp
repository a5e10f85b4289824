/*
 * Checks that NOT_IMPLEMENTED() gives E_NOTIMPL on every call here but logs just once for each
 * place it stands in. Two functions hold one use each; the test calls both three times with stderr
 * captured, then counts the lines.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/NotImplemented.h"

namespace {

// From this line N, the macro stands on N + 2; a line added between them breaks the expected text.
constexpr int kFirstLine = __LINE__ + 2;
HRESULT FirstMissing() {
    return NOT_IMPLEMENTED();
}
constexpr int kSecondLine = __LINE__ + 2;
HRESULT SecondMissing() {
    return NOT_IMPLEMENTED();
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string LineOf(const char* function, int line) {
    return std::string("fixme:{anonymous}::") + function +
           " (platform/kernel/tests/NotImplementedTest.cpp:" + std::to_string(line) + ") not implemented\n";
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
    EXPECT_EQ(Count(log, LineOf("FirstMissing", kFirstLine)), 1) << log;
    EXPECT_EQ(Count(log, LineOf("SecondMissing", kSecondLine)), 1) << log;
}
