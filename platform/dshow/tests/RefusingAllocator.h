// A memory allocator that refuses to commit while told to, as one that cannot get its
// memory would. Hand it to an input pin through NotifyAllocator before connecting, and the
// output pin that connects to it will use it.
#pragma once

#include <atomic>

#include "platform/dshow/MemAllocator.h"

namespace testing_support {

class CRefusingAllocator : public CMemAllocator {
public:
    CRefusingAllocator() : CMemAllocator(L"Refusing allocator", nullptr, nullptr) {}

    HRESULT STDMETHODCALLTYPE Commit() override {
        if (m_refuse) return E_OUTOFMEMORY;
        return CMemAllocator::Commit();
    }
    void Refuse(bool refuse) { m_refuse = refuse; }
    bool Committed() {
        std::lock_guard guard(m_lock);
        return m_committed;
    }

private:
    std::atomic<bool> m_refuse{false};
};

}  // namespace testing_support
