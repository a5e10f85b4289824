/*
 * Checks the reference counting of IUnknownImpl and how CreateInstance hands out a new object or
 * reports a failure. Counted objects keep their number in g_alive, which shows a leak or an early
 * destruction. The tests read the count from the results of AddRef and Release on a raw pointer,
 * while a CComPtr keeps the object alive.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/common/IUnknownImpl.h"
#include "jovixserv/common/tests/LogReader.h"
#include "platform/com/ComPtr.h"

namespace {

int g_alive = 0;

class Counted : public IUnknownImpl {
public:
    Counted() { ++g_alive; }
    ~Counted() override { --g_alive; }
};

class Throwing : public IUnknownImpl {
public:
    Throwing() { throw ComException(E_ACCESSDENIED); }
};

class ThrowsOther : public IUnknownImpl {
public:
    ThrowsOther() { throw std::runtime_error("not a COM failure"); }
};

constexpr IID kOtherIid = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

}  // namespace

TEST(IUnknownImpl, CreatedOwnedByItsCreatorAndDestroyedByTheLastRelease) {
    {
        CComPtr<Counted> owner;  // holds the one reference the object starts with
        ASSERT_EQ(CreateInstance(&owner), S_OK);
        Counted* raw = owner;
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(g_alive, 1);
        CComPtr<Counted> second = owner;
        // `owner` and `second` hold 2 references, so this makes 3. The Release below takes it
        // back, and the two smart pointers end the object with the scope.
        EXPECT_EQ(raw->AddRef(), 3u);
        EXPECT_EQ(raw->Release(), 2u);
    }
    EXPECT_EQ(g_alive, 0);
}

TEST(IUnknownImpl, QueryInterfaceGivesOnlyIUnknown) {
    CComPtr<Counted> owner;
    ASSERT_EQ(CreateInstance(&owner), S_OK);
    Counted* raw = owner;
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(raw->QueryInterface(kOtherIid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    CComPtr<IUnknown> unknown;
    ASSERT_EQ(raw->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(unknown), static_cast<IUnknown*>(raw));
    EXPECT_EQ(raw->AddRef(), 3u);  // owner, unknown, this call
    raw->Release();
}

TEST(CreateInstance, MissingOutPointerGivesEPointerAndLogsOneLine) {
    LogReader log;
    EXPECT_EQ(CreateInstance<Counted>(nullptr), E_POINTER);
    const auto lines = log.NewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[3] Invalid pointer (", 0), 0u);
    EXPECT_EQ(g_alive, 0);
}

TEST(CreateInstance, ComExceptionFromTheConstructorBecomesTheResult) {
    Throwing* out = reinterpret_cast<Throwing*>(0x1);
    EXPECT_EQ(CreateInstance(&out), E_ACCESSDENIED);
    // A failed creation leaves the caller's pointer as it was.
    EXPECT_EQ(out, reinterpret_cast<Throwing*>(0x1));
    ThrowsOther* other = nullptr;
    // Only a ComException is turned into a result; other exceptions reach the caller.
    EXPECT_THROW(CreateInstance(&other), std::runtime_error);
}

TEST(IUnknownImpl, CountIsAtomicAcrossThreads) {
    CComPtr<Counted> owner;
    ASSERT_EQ(CreateInstance(&owner), S_OK);
    Counted* raw = owner;
    std::vector<std::thread> threads;
    // 160000 pairs in all. A lost update would destroy the object early or leave a count that the
    // AddRef below does not raise to exactly 2.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([raw] {
            for (int i = 0; i < 20000; ++i) {
                raw->AddRef();
                raw->Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(raw->AddRef(), 2u);
    raw->Release();
}
