/*
 * Keeps each thread's COM apartment in a thread-local record: its kind, a nesting count and, for a
 * single-threaded one, its channel. Entering fills the record and updates two process-wide
 * atomics; the last matching uninitialise, or the thread's end, runs Leave, which undoes both.
 */
#include "platform/com/Apartment.h"

#include <atomic>
#include <memory>

#include "platform/com/ApartmentChannel.h"

#include "platform/kernel/Thread.h"

namespace {

std::atomic<DWORD> g_mainSta{0};
std::atomic<int> g_mtaThreads{0};

struct ThreadApartment {
    platform::ApartmentKind kind = platform::ApartmentKind::None;
    int count = 0;
    std::shared_ptr<platform::StaChannel> channel;  // single-threaded apartments only

    void Leave(bool threadEnding) {
        // The member is emptied before Close runs, so while objects are being released
        // StaChannel::Current() already returns null on this thread.
        if (auto closing = std::move(channel)) closing->Close(threadEnding);
        if (kind == platform::ApartmentKind::SingleThreaded) {
            DWORD self = GetCurrentThreadId();
            // Succeeds only for the thread whose id is stored; any other leaves the value alone.
            // No remaining STA is promoted, so the slot stays 0 until another thread enters one.
            g_mainSta.compare_exchange_strong(self, 0);
        } else if (kind == platform::ApartmentKind::MultiThreaded) {
            --g_mtaThreads;
        }
        kind = platform::ApartmentKind::None;
        count = 0;
    }
    // A thread that ends without uninitialising leaves its apartment all the same.
    ~ThreadApartment() {
        if (count > 0) Leave(true);
    }
};

thread_local ThreadApartment t_apartment;

}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD flags) {
    constexpr DWORD kKnown = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
    if (reserved || (flags & ~kKnown)) return E_INVALIDARG;
    const auto wanted = (flags & COINIT_APARTMENTTHREADED) ? platform::ApartmentKind::SingleThreaded
                                                           : platform::ApartmentKind::MultiThreaded;
    auto& self = t_apartment;
    if (self.count > 0) {
        if (self.kind != wanted) return RPC_E_CHANGED_MODE;
        ++self.count;
        return S_FALSE;
    }
    self.kind = wanted;
    self.count = 1;
    if (wanted == platform::ApartmentKind::SingleThreaded) {
        DWORD none = 0;
        // Takes the slot only while it is 0, so a second STA does not displace the first.
        g_mainSta.compare_exchange_strong(none, GetCurrentThreadId());
        self.channel = platform::StaChannel::Open();
    } else {
        ++g_mtaThreads;
    }
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    auto& self = t_apartment;
    if (self.count == 0) return;
    // After two counted initialisations, the first call here brings count from 2 to 1 and the
    // apartment stays; the second reaches 0 and leaves it.
    if (--self.count == 0) self.Leave(false);
}

namespace platform {

ApartmentKind CurrentApartment() { return t_apartment.kind; }

std::shared_ptr<StaChannel> StaChannel::Current() { return t_apartment.channel; }

DWORD MainStaThreadId() { return g_mainSta.load(); }

int MultiThreadedApartmentThreads() { return g_mtaThreads.load(); }

}  // namespace platform
