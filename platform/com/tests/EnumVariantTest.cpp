/*
 * Walks a three-item enumerator with Next, Clone, Skip and Reset, checking positions, return codes
 * and the references held on the owner.
 */
#include <gtest/gtest.h>

#include "platform/com/ComEnumSnapshot.h"
#include "platform/com/tests/CountedUnknown.h"

TEST(EnumVariant, WalksASnapshotAndKeepsItsOwner) {
    CountedUnknown owner;
    std::vector<CComVariant> items{CComVariant(L"one"), CComVariant(2), CComVariant(L"three")};
    CComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(CComEnumVariant::Create(items, &owner, &walk), S_OK);
    items.clear();  // the enumerator holds its own snapshot
    // One reference is the test's own and one the enumerator's.
    EXPECT_EQ(owner.refs, 2u);

    VARIANT got[2];
    ULONG fetched = 0;
    ASSERT_EQ(walk->Next(2, got, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_STREQ(got[0].bstrVal, L"one");
    EXPECT_EQ(got[1].lVal, 2);
    for (auto& v : got) VariantClear(&v);

    CComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(walk->Clone(&clone), S_OK);
    ASSERT_EQ(walk->Next(1, got, nullptr), S_OK);
    EXPECT_STREQ(got[0].bstrVal, L"three");
    VariantClear(&got[0]);
    EXPECT_EQ(walk->Next(1, got, nullptr), S_FALSE);
    EXPECT_EQ(walk->Next(2, got, nullptr), E_POINTER);  // fetched may be null only for one

    // The clone kept the position it was made at.
    ASSERT_EQ(clone->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_STREQ(got[0].bstrVal, L"three");
    VariantClear(&got[0]);

    ASSERT_EQ(walk->Reset(), S_OK);
    EXPECT_EQ(walk->Skip(2), S_OK);
    // After Reset and Skip(2) one item of three remains, so skipping five runs off the end.
    EXPECT_EQ(walk->Skip(5), S_FALSE);
    walk.Release();
    clone.Release();
    EXPECT_EQ(owner.refs, 1u);
}
