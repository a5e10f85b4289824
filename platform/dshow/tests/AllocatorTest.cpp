/*
 * Exercises the sample pool of CMemAllocator through its COM interfaces: alignment and reuse of a
 * buffer, waking a blocked GetBuffer, and the lifetime of a sample that outlasts the caller's
 * allocator reference. Each test gets a configured allocator from a shared helper and must commit
 * it before asking for buffers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/dshow/CreateObject.h"
#include "platform/dshow/MemAllocator.h"

namespace {

CComPtr<IMemAllocator> MakeAllocator(long buffers, long size) {
    CComPtr<IMemAllocator> allocator;
    EXPECT_EQ(CreateObject([](HRESULT* hr) { return new (std::nothrow) CMemAllocator(L"test", nullptr, hr); },
                           IID_IMemAllocator, allocator),
              S_OK);
    // The fields are buffer count, buffer size, alignment and prefix, so buffers are asked to
    // start on 16-byte boundaries with no prefix.
    ALLOCATOR_PROPERTIES request{buffers, size, 16, 0}, actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, buffers);
    return allocator;
}

}  // namespace

TEST(Allocator, BufferIsAlignedAndReturnsOnRelease) {
    auto allocator = MakeAllocator(1, 1000);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);
    EXPECT_EQ(sample->GetSize(), 1000);
    REFERENCE_TIME start = 5, end = 9;
    sample->SetTime(&start, &end);
    sample->SetSyncPoint(TRUE);

    IMediaSample* none = nullptr;
    // The only buffer is out, so a call without the no-wait flag would block this thread for good.
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    sample->Release();
    // Back in the pool with its properties cleared.
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    sample->Release();
}

TEST(Allocator, DecommitWakesWaiter) {
    auto allocator = MakeAllocator(1, 64);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    std::atomic<HRESULT> waited{S_OK};
    std::thread waiter([&] {
        IMediaSample* sample = nullptr;
        waited = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    });
    // Gives the waiter time to block inside GetBuffer. Should it arrive after the decommit, the
    // expected result is the same, but no wake-up is exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    allocator->Decommit();
    // `held` is still out at this point, so only the decommit can have ended the wait, not a
    // returned buffer.
    waiter.join();
    EXPECT_EQ(waited.load(), VFW_E_NOT_COMMITTED);
    held->Release();
}

TEST(Allocator, OutstandingSampleKeepsAllocatorAlive) {
    IMediaSample* sample = nullptr;
    {
        auto allocator = MakeAllocator(2, 64);
        ASSERT_EQ(allocator->Commit(), S_OK);
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        allocator->Decommit();
    }
    // The local allocator reference is gone, so the sample alone has to keep the memory alive.
    // Index 63 is the last byte of the 64-byte buffer.
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    data[63] = 1;  // still valid memory (the sanitizer build checks it)
    sample->Release();
}
