// The reference count shared by the DOM objects: the first counted reference owns
// the object, the last Release deletes it.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/kernel/Interlocked.h"

namespace platform {

class RefCount {
public:
    ULONG Add() { return static_cast<ULONG>(InterlockedIncrement(&m_count)); }
    // True when the count reached 0.
    bool Drop(ULONG* left) {
        const LONG count = InterlockedDecrement(&m_count);
        *left = static_cast<ULONG>(count);
        return count == 0;
    }

private:
    volatile LONG m_count = 0;
};

// Counting and QueryInterface for an object with one interface `I` (besides IUnknown).
template <class I>
class RefCounted : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, m_iid)) return E_NOINTERFACE;
        *object = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.Add(); }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left;
        if (m_refs.Drop(&left)) delete this;
        return left;
    }
    virtual ~RefCounted() = default;

protected:
    explicit RefCounted(const IID& iid) : m_iid(iid) {}

private:
    const IID& m_iid;
    RefCount m_refs;
};

}  // namespace platform
