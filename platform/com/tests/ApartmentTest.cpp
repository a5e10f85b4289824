/*
 * Pins down the bookkeeping of apartments: the kind and the count of initialisations kept per
 * thread, and the main apartment's thread id and the number of multithreaded members kept for the
 * process. Both tests need a test thread that is in no apartment, and leave it so. Workers are
 * joined before the shared values are read again, because a thread's end changes them too.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/Apartment.h"
#include "platform/kernel/Thread.h"

using platform::ApartmentKind;

TEST(Apartment, CountsInitialisationsPerThread) {
    EXPECT_EQ(platform::CurrentApartment(), ApartmentKind::None);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(platform::CurrentApartment(), ApartmentKind::SingleThreaded);
    // S_FALSE still counts and the refused change of mode does not, so two calls of CoUninitialize
    // are needed to leave.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);  // not counted
    CoUninitialize();
    EXPECT_EQ(platform::CurrentApartment(), ApartmentKind::SingleThreaded);
    CoUninitialize();
    EXPECT_EQ(platform::CurrentApartment(), ApartmentKind::None);
    CoUninitialize();  // one too many: nothing happens
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(platform::CurrentApartment(), ApartmentKind::MultiThreaded);
    CoUninitialize();
    // The reserved argument must be null and unknown flags are refused.
    EXPECT_EQ(CoInitialize(reinterpret_cast<LPVOID>(1)), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
}

TEST(Apartment, FirstSingleThreadedApartmentIsTheMainOne) {
    EXPECT_EQ(platform::MainStaThreadId(), 0u);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const DWORD self = GetCurrentThreadId();
    EXPECT_EQ(platform::MainStaThreadId(), self);
    std::thread([&] {
        EXPECT_EQ(platform::CurrentApartment(), ApartmentKind::None);  // apartments are per thread
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(platform::MainStaThreadId(), self);  // a second STA is not the main one
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(platform::MultiThreadedApartmentThreads(), 1);
        // The thread ends without uninitialising: it leaves the apartment all the same.
    }).join();
    EXPECT_EQ(platform::MultiThreadedApartmentThreads(), 0);
    CoUninitialize();
    EXPECT_EQ(platform::MainStaThreadId(), 0u);

    // With the role free again, the next single-threaded apartment becomes the main one, even on a
    // worker thread. The worker does not uninitialise, so its end alone must reset the id to 0.
    DWORD worker = 0;
    std::thread([&] {
        CoInitialize(nullptr);
        worker = GetCurrentThreadId();
        EXPECT_EQ(platform::MainStaThreadId(), worker);
    }).join();
    EXPECT_EQ(platform::MainStaThreadId(), 0u);  // its thread ended
}
