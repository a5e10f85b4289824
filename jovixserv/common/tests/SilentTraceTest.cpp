/*
 * Checks that the trace helpers return failure and success codes unchanged, directly and through
 * CreateInstance with a null target, and that all this leaves no log folder under the state home.
 */
#include <gtest/gtest.h>

#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/common/IUnknownImpl.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/Places.h"

TEST(SilentTrace, ChecksReturnTheirCodeAndNoLogIsEverCreated) {
    EXPECT_EQ(TRACE_POINT().Check(E_FAIL), E_FAIL);
    EXPECT_EQ(LogError(TRACE_POINT(), E_POINTER, L"x %d", 1), E_POINTER);
    EXPECT_EQ(TRACE_POINT().Check(S_FALSE), S_FALSE);
    struct Dummy : IUnknownImpl {};
    EXPECT_EQ(CreateInstance<Dummy>(nullptr), E_POINTER);
    EXPECT_FALSE(std::filesystem::exists(platform::XdgStateHome() / "dezodu"));
}
