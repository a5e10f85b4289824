/*
 * Follows the counts of two stack objects while CComPtr takes, moves, copies and hands out
 * references to them. Each CountedUnknown starts with one reference that stands for the test
 * itself, so a count of one after the inner scope shows that the smart pointers gave back exactly
 * what they took.
 */
#include <gtest/gtest.h>

#include "platform/com/ComPtr.h"
#include "platform/com/tests/CountedUnknown.h"

TEST(ComPtr, MoveAssignmentReleasesTheOldReferenceAndTakesTheNewOne) {
    CountedUnknown a, b;
    {
        CComPtr<IUnknown> first(&a);
        CComPtr<IUnknown> second(&b);
        first = std::move(second);
        EXPECT_EQ(a.refs, 1u);
        // The test's own reference plus the one moved from second to first; a move transfers a
        // reference without adding one.
        EXPECT_EQ(b.refs, 2u);
        EXPECT_EQ(second.p, nullptr);
        first = std::move(first);  // self-move keeps the reference
        EXPECT_EQ(b.refs, 2u);
        CComPtr<IUnknown> copy;
        copy = first;
        EXPECT_EQ(b.refs, 3u);
    }
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
}

TEST(ComPtr, CopyToHandsOutAReferenceOfTheCallersOwn) {
    CountedUnknown a;
    {
        CComPtr<IUnknown> held(&a);
        IUnknown* out = nullptr;
        EXPECT_EQ(held.CopyTo(&out), S_OK);
        EXPECT_EQ(out, &a);
        EXPECT_EQ(a.refs, 3u);
        out->Release();
        EXPECT_EQ(held.CopyTo(nullptr), E_POINTER);
        EXPECT_EQ(a.refs, 2u);
        CComPtr<IUnknown> empty;
        out = &a;
        EXPECT_EQ(empty.CopyTo(&out), S_OK);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(a.refs, 1u);
}
