/*
 * Exercises item monikers and the process's running object table through their COM interfaces. The
 * tests register stack objects that count their references, so what the table holds, and when it
 * lets go, can be read from a number. Small helpers make monikers and turn the table's contents
 * into display names for comparison. The table is shared by the whole process and several tests
 * expect it to be empty, so each test has to revoke what it registered. The later tests cover
 * cookie reuse, registration from many threads and a release that calls back into the table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Moniker.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/TaskMem.h"

namespace {

// An object that knows how many references it has.
class Counted final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
    // The initial 1 stands for the test itself, so an object held once by the table reads 2.
    // Atomic because one test registers the same object from several threads.
    std::atomic<ULONG> refs{1};
};

// Builds a new moniker on each call, so lookups made with it succeed by equality and not by being
// the registered pointer.
CComPtr<IMoniker> Item(const wchar_t* item, const wchar_t* delimiter = L"!") {
    CComPtr<IMoniker> moniker;
    EXPECT_EQ(CreateItemMoniker(delimiter, item, &moniker), S_OK);
    return moniker;
}

CComPtr<IRunningObjectTable> Table() {
    CComPtr<IRunningObjectTable> table;
    EXPECT_EQ(GetRunningObjectTable(0, &table), S_OK);
    return table;
}

// The name is allocated by the moniker and freed here once it has been copied.
std::wstring DisplayName(IMoniker* moniker) {
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name))) return L"<failed>";
    std::wstring text = name;
    CoTaskMemFree(name);
    return text;
}

// Fetches one moniker at a time until Next stops answering S_OK. Next hands over a reference in a
// raw pointer, so each one is released by hand.
std::vector<std::wstring> Running(IRunningObjectTable* table) {
    std::vector<std::wstring> names;
    CComPtr<IEnumMoniker> monikers;
    EXPECT_EQ(table->EnumRunning(&monikers), S_OK);
    IMoniker* moniker = nullptr;
    while (monikers && monikers->Next(1, &moniker, nullptr) == S_OK) {
        names.push_back(DisplayName(moniker));
        moniker->Release();
    }
    return names;
}

TEST(ItemMonikerTest, NamesAndComparesWithoutRegardToCase) {
    CComPtr<IMoniker> a = Item(L"FilterGraph 0000abcd pid 00000001");
    // Differs from `a` in letter case and in its delimiter, and must still be equal; `c` differs
    // in a single digit and must not be.
    CComPtr<IMoniker> b = Item(L"FILTERGRAPH 0000ABCD PID 00000001", L"?");
    CComPtr<IMoniker> c = Item(L"FilterGraph 0000abce pid 00000001");
    EXPECT_EQ(DisplayName(a), L"!FilterGraph 0000abcd pid 00000001");
    EXPECT_EQ(a->IsEqual(b), S_OK);
    EXPECT_EQ(b->IsEqual(a), S_OK);
    EXPECT_EQ(a->IsEqual(c), S_FALSE);
    DWORD ha = 0, hb = 0;
    ASSERT_EQ(a->Hash(&ha), S_OK);
    ASSERT_EQ(b->Hash(&hb), S_OK);
    // Equal monikers need equal hashes, or a lookup by hash would miss them.
    EXPECT_EQ(ha, hb);
    CLSID clsid{};
    EXPECT_EQ(a->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ItemMoniker);
    CComPtr<IUnknown> bound;
    EXPECT_EQ(a->BindToObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void**>(&bound)), E_NOTIMPL);
    EXPECT_FALSE(bound);
    IMoniker* none = nullptr;
    EXPECT_EQ(CreateItemMoniker(L"!", nullptr, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
}

TEST(RunningObjectTableTest, RegisterFindEnumerateRevoke) {
    CComPtr<IRunningObjectTable> table = Table();
    Counted graph, other;
    CComPtr<IMoniker> name = Item(L"FilterGraph 00000001 pid 00000002");
    CComPtr<IMoniker> otherName = Item(L"FilterGraph 00000003 pid 00000002");
    DWORD cookie = 0, otherCookie = 0;
    ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &graph, name, &cookie), S_OK);
    ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &other, otherName, &otherCookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_NE(cookie, otherCookie);
    EXPECT_EQ(graph.refs, 2u);  // the table's reference

    // Found through an equal moniker that is not the registered one.
    CComPtr<IMoniker> lookup = Item(L"filtergraph 00000001 PID 00000002");
    EXPECT_EQ(table->IsRunning(lookup), S_OK);
    CComPtr<IUnknown> found;
    ASSERT_EQ(table->GetObject(lookup, &found), S_OK);
    EXPECT_EQ(found.p, static_cast<IUnknown*>(&graph));
    // Gives back the reference GetObject added, so that the count after Revoke is exactly 1.
    found.Release();
    EXPECT_EQ(Running(table), (std::vector<std::wstring>{L"!FilterGraph 00000001 pid 00000002",
                                                         L"!FilterGraph 00000003 pid 00000002"}));

    ASSERT_EQ(table->Revoke(cookie), S_OK);
    EXPECT_EQ(graph.refs, 1u);  // released at revoke
    EXPECT_EQ(table->IsRunning(lookup), S_FALSE);
    // Starts out non-null to show that a failed GetObject clears the caller's pointer.
    IUnknown* gone = &graph;
    EXPECT_EQ(table->GetObject(lookup, &gone), MK_E_UNAVAILABLE);
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(Running(table), std::vector<std::wstring>{L"!FilterGraph 00000003 pid 00000002"});
    EXPECT_EQ(table->Revoke(cookie), E_INVALIDARG);  // a second revoke of the same cookie
    ASSERT_EQ(table->Revoke(otherCookie), S_OK);
    EXPECT_EQ(other.refs, 1u);
    EXPECT_TRUE(Running(table).empty());
}

TEST(RunningObjectTableTest, AnEnumeratorKeepsItsSnapshot) {
    CComPtr<IRunningObjectTable> table = Table();
    Counted object;
    DWORD cookie = 0;
    ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, Item(L"snapshot"), &cookie), S_OK);
    CComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(table->EnumRunning(&monikers), S_OK);
    // Revoked before the first Next, so the name fetched below can come only from what the
    // enumerator copied.
    ASSERT_EQ(table->Revoke(cookie), S_OK);
    IMoniker* moniker = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(monikers->Next(1, &moniker, &fetched), S_OK);
    EXPECT_EQ(DisplayName(moniker), L"!snapshot");
    moniker->Release();
    EXPECT_EQ(monikers->Next(1, &moniker, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(object.refs, 1u);  // the snapshot holds monikers, not objects
}

TEST(RunningObjectTableTest, AnEqualMonikerRegisteredAgainIsReported) {
    CComPtr<IRunningObjectTable> table = Table();
    Counted object, another;
    DWORD first = 0, second = 0, third = 0;
    ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, Item(L"twice"), &first), S_OK);
    // The MK_S_ result is a success: the second registration exists beside the first, with its own
    // cookie and its own reference.
    EXPECT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, Item(L"TWICE"), &second),
              MK_S_MONIKERALREADYREGISTERED);
    EXPECT_EQ(table->Register(0, &another, Item(L"twice"), &third), MK_S_MONIKERALREADYREGISTERED);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    // One for the test and one for each of the two registrations of this object.
    EXPECT_EQ(object.refs, 3u);
    // The oldest registration answers; each revoke releases its own reference.
    CComPtr<IUnknown> found;
    ASSERT_EQ(table->GetObject(Item(L"twice"), &found), S_OK);
    EXPECT_EQ(found.p, static_cast<IUnknown*>(&object));
    found.Release();
    ASSERT_EQ(table->Revoke(first), S_OK);
    EXPECT_EQ(object.refs, 2u);
    EXPECT_EQ(table->IsRunning(Item(L"twice")), S_OK);
    ASSERT_EQ(table->Revoke(second), S_OK);
    // With both registrations of `object` gone, the third one answers for the same name.
    ASSERT_EQ(table->GetObject(Item(L"twice"), &found), S_OK);
    EXPECT_EQ(found.p, static_cast<IUnknown*>(&another));
    found.Release();
    ASSERT_EQ(table->Revoke(third), S_OK);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(another.refs, 1u);
    EXPECT_EQ(table->IsRunning(Item(L"twice")), S_FALSE);
}

TEST(RunningObjectTableTest, BadArgumentsAndUnknownCookies) {
    CComPtr<IRunningObjectTable> table = Table();
    Counted object;
    CComPtr<IMoniker> name = Item(L"bad");
    // Preset to a value other than 0, so the check below proves that a refused Register writes 0.
    DWORD cookie = 77;
    EXPECT_EQ(table->Register(0, nullptr, name, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(table->Register(0, &object, nullptr, &cookie), E_INVALIDARG);
    EXPECT_EQ(table->Register(0, &object, name, nullptr), E_INVALIDARG);
    // A flag bit outside the known registration flags is refused, not ignored.
    EXPECT_EQ(table->Register(0x100, &object, name, &cookie), E_INVALIDARG);
    // None of the refused calls may have kept a reference or left an entry behind.
    EXPECT_EQ(object.refs, 1u);
    EXPECT_TRUE(Running(table).empty());
    EXPECT_EQ(table->Revoke(0), E_INVALIDARG);
    EXPECT_EQ(table->Revoke(0xFFFFFFFFu), E_INVALIDARG);
    EXPECT_EQ(table->IsRunning(nullptr), E_INVALIDARG);
    EXPECT_EQ(table->GetObject(name, nullptr), E_POINTER);
    EXPECT_EQ(table->EnumRunning(nullptr), E_POINTER);
    EXPECT_EQ(GetRunningObjectTable(0, nullptr), E_INVALIDARG);
}

TEST(RunningObjectTableTest, CookiesAreNeverReused) {
    CComPtr<IRunningObjectTable> table = Table();
    Counted object;
    std::set<DWORD> seen;
    for (int i = 0; i < 200; ++i) {
        DWORD cookie = 0;
        ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, Item(L"again"), &cookie), S_OK);
        // The set's insert reports false in `second` when the value was already there, that is,
        // when a cookie came round again.
        EXPECT_TRUE(seen.insert(cookie).second) << "cookie " << cookie << " handed out twice";
        ASSERT_EQ(table->Revoke(cookie), S_OK);
        // A stale cookie stays dead even after later registrations.
        EXPECT_EQ(table->Revoke(cookie), E_INVALIDARG);
    }
    // With one registration alive, revoking all 200 old cookies must neither succeed nor remove
    // it.
    DWORD live = 0;
    ASSERT_EQ(table->Register(0, &object, Item(L"live"), &live), S_OK);
    for (DWORD stale : seen) EXPECT_EQ(table->Revoke(stale), E_INVALIDARG);
    EXPECT_EQ(table->IsRunning(Item(L"live")), S_OK);
    ASSERT_EQ(table->Revoke(live), S_OK);
    EXPECT_EQ(object.refs, 1u);
}

TEST(RunningObjectTableTest, ThreadsRegisteringAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    Counted object;
    // Sized before the threads start, and each thread appends to its own list, so the lists need
    // no lock.
    std::vector<std::vector<DWORD>> cookies(kThreads);
    std::atomic<int> failures{0};
    // Holds the threads back until all have been started, so that their registrations overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CComPtr<IRunningObjectTable> table = Table();
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                const std::wstring item = L"thread " + std::to_wstring(t) + L" item " + std::to_wstring(i);
                DWORD cookie = 0;
                if (table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, Item(item.c_str()), &cookie) != S_OK)
                    ++failures;
                // Appended even after a failure, so that the index i always matches the item and i
                // - 1 is valid below.
                cookies[t].push_back(cookie);
                // At i = 1 this revokes item 0, at i = 3 item 2, and so on, so the odd items stay:
                // 100 of each thread's 200.
                if (i % 2 == 1) {  // revoke every second one while the others register
                    if (table->Revoke(cookies[t][i - 1]) != S_OK) ++failures;
                    if (table->IsRunning(Item(item.c_str())) != S_OK) ++failures;
                }
            }
        });
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);

    std::set<DWORD> all;
    for (const auto& list : cookies) all.insert(list.begin(), list.end());
    // 8 threads with 200 registrations each give 1600 cookies; a duplicate would make the set
    // smaller.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(all.count(0), 0u);
    CComPtr<IRunningObjectTable> table = Table();
    EXPECT_EQ(Running(table).size(), static_cast<size_t>(kThreads * kEach / 2));
    // The 800 surviving registrations plus the test's own reference make 801.
    EXPECT_EQ(object.refs, static_cast<ULONG>(1 + kThreads * kEach / 2));
    // Starts at 1 and steps by 2 because the even entries were already revoked by the threads.
    for (const auto& list : cookies)
        for (size_t i = 1; i < list.size(); i += 2) EXPECT_EQ(table->Revoke(list[i]), S_OK);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_TRUE(Running(table).empty());
}

// An object whose last release revokes its own registration from inside the table's Revoke.
class SelfRevoking final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Runs inside the table's Revoke when the last reference goes, and calls Revoke again for the
    // second cookie. The result is kept for the test to check afterwards.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --refs;
        if (count == 0) {
            CComPtr<IRunningObjectTable> table = Table();
            revokedOther = table->Revoke(other);
        }
        return count;
    }
    // Starts at 0, unlike Counted: the table's reference is the only one, so revoking the
    // registration brings the count back to 0 and triggers the nested call.
    std::atomic<ULONG> refs{0};
    DWORD other = 0;
    // Starts as a failure, so the test also notices if the last release never happened.
    HRESULT revokedOther = E_FAIL;
};

TEST(RunningObjectTableTest, AReleaseAtRevokeMayCallTheTable) {
    CComPtr<IRunningObjectTable> table = Table();
    SelfRevoking object;
    Counted friendObject;
    DWORD cookie = 0;
    ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, Item(L"self"), &cookie), S_OK);
    // The cookie is written straight into the first object, which must know it before its own
    // registration is revoked.
    ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &friendObject, Item(L"friend"), &object.other), S_OK);
    ASSERT_EQ(table->Revoke(cookie), S_OK);  // would deadlock if the object were released under the lock
    EXPECT_EQ(object.revokedOther, S_OK);
    // The nested Revoke let go of the second object too, leaving the test's own reference.
    EXPECT_EQ(friendObject.refs, 1u);
    EXPECT_TRUE(Running(table).empty());
}

}  // namespace
