// The exports of this process as other processes reach them: a request that is running on
// an object keeps it alive while the last reference of the other process goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/RemoteObjects.h"
#include "platform/com/WireWriter.h"

namespace {

using platform::RemoteObjects;

// An interface the held object does not have; asking for it stops inside the object.
constexpr IID IID_Waiting = {0x5d0e41a7, 0x96c2, 0x4f3b, {0x8e, 0x11, 0x2a, 0x7c, 0x45, 0x90, 0xbd, 0x63}};
constexpr auto kGuard = std::chrono::seconds(60);  // only against a broken build hanging the suite

// What the test sees of the object from outside it, so that nothing is read of a destroyed one.
struct Gate {
    std::binary_semaphore entered{0};  // a QueryInterface for IID_Waiting has started
    std::binary_semaphore proceed{0};  // and may return
    std::atomic<bool> inside{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedInside{false};
};

// An object of no apartment whose QueryInterface for IID_Waiting waits for the test.
class HeldObject final : public IUnknown {
public:
    explicit HeldObject(Gate& gate) : m_gate(gate) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        if (riid == IID_IUnknown) {
            AddRef();
            *object = static_cast<IUnknown*>(this);
            return S_OK;
        }
        if (riid == IID_Waiting) {
            Gate& gate = m_gate;  // from here on nothing of the object itself is touched
            gate.inside = true;
            gate.entered.release();
            (void)gate.proceed.try_acquire_for(kGuard);
            gate.inside = false;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

private:
    ~HeldObject() {
        if (m_gate.inside) m_gate.destroyedInside = true;
        m_gate.destroyed = true;
    }

    Gate& m_gate;
    std::atomic<ULONG> m_refs{1};
};

DWORD Self() { return static_cast<DWORD>(getpid()); }

std::vector<BYTE> Request(platform::RemoteOp op, const std::function<void(platform::WireWriter&)>& body) {
    platform::WireWriter out;
    out.U32(platform::kRemoteMagic);
    out.U32(op);
    body(out);
    return std::move(out.Bytes());
}

// Another process gives back `count` references, as its proxy's last Release does.
void ReleaseFromPeer(uint64_t oid, uint32_t count) {
    std::vector<BYTE> reply;
    RemoteObjects::Instance().Serve(Self(), Request(platform::kOpRelease, [&](platform::WireWriter& out) {
                                        out.U64(oid);
                                        out.U32(count);
                                    }),
                                    reply);
}

// The ways another process reaches the object: a call on it, and its reference sent back
// to this process (which takes the reference over).
struct Reach {
    const char* name;
    int references;  // the peer's, when the release comes
    HRESULT (*run)(uint64_t oid);
};

void PrintTo(const Reach& reach, std::ostream* out) { *out << reach.name; }

HRESULT CallQueryInterface(uint64_t oid) {
    std::vector<BYTE> reply;
    RemoteObjects::Instance().Serve(Self(), Request(platform::kOpCall, [&](platform::WireWriter& out) {
                                        out.U64(oid);
                                        out.Guid(IID_IUnknown);
                                        out.U32(platform::kQueryInterface);
                                        out.Guid(IID_Waiting);
                                    }),
                                    reply);
    HRESULT hr = E_UNEXPECTED;
    if (reply.size() >= sizeof hr) memcpy(&hr, reply.data(), sizeof hr);
    return hr;
}

HRESULT ResolveSentBack(uint64_t oid) {
    CComPtr<IUnknown> got;
    return RemoteObjects::Instance().Resolve(oid, Self(), IID_Waiting, &got);
}

class RemoteObjectsReach : public testing::TestWithParam<Reach> {};

TEST_P(RemoteObjectsReach, KeepsTheObjectWhileTheLastReferenceGoesMeanwhile) {
    const Reach& reach = GetParam();
    Gate gate;
    uint64_t oid = 0;
    {
        const CComPtr<IUnknown> object = AdoptComPtr<IUnknown>(new HeldObject(gate));
        for (int i = 0; i < reach.references; ++i)
            ASSERT_EQ(RemoteObjects::Instance().Export(object, IID_IUnknown, Self(), oid), S_OK);
    }
    ASSERT_FALSE(gate.destroyed);  // the export holds the object alone now

    HRESULT reached = S_OK;
    std::thread peer([&] { reached = reach.run(oid); });
    const bool entered = gate.entered.try_acquire_for(kGuard);
    if (entered) ReleaseFromPeer(oid, static_cast<uint32_t>(reach.references));
    gate.proceed.release();
    peer.join();
    ASSERT_TRUE(entered);

    EXPECT_EQ(reached, E_NOINTERFACE);
    EXPECT_FALSE(gate.destroyedInside) << "the object went while a request was running on it";
    EXPECT_TRUE(gate.destroyed) << "the object outlived its last reference";
}

INSTANTIATE_TEST_SUITE_P(Requests, RemoteObjectsReach,
                         testing::Values(Reach{"Call", 1, &CallQueryInterface}, Reach{"Resolve", 2, &ResolveSentBack}),
                         [](const testing::TestParamInfo<Reach>& param) { return std::string(param.param.name); });

}  // namespace
