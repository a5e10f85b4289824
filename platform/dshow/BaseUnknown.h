// CUnknown: the reference-counted base of the graph's objects, with a non-delegating
// IUnknown so that an object can be aggregated (its IUnknown calls then go to the outer
// object) and so that pins can share their filter's reference count.
#pragma once

#include <atomic>

#include "platform/com/Unknown.h"

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
public:
    // `outer` null: the object is its own owner.
    CUnknown(const wchar_t* name, IUnknown* outer);
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;
    virtual ~CUnknown() = default;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    IUnknown* GetOwner() const { return m_owner; }
    const wchar_t* Name() const { return m_name; }

protected:
    std::atomic<LONG> m_cRef{0};  // atomic

private:
    // The object's own IUnknown: its calls go to the non-delegating methods.
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(CUnknown* self) : m_self(self) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
            return m_self->NonDelegatingQueryInterface(riid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return m_self->NonDelegatingAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return m_self->NonDelegatingRelease(); }

    private:
        CUnknown* m_self;
    };

    InnerUnknown m_inner;
    IUnknown* m_owner;
    const wchar_t* m_name;
};

// Hands out `unknown` with a reference through `object`.
HRESULT GetInterface(IUnknown* unknown, void** object);

// The IUnknown methods of a class derived from CUnknown and from interfaces: all go to the owner.
#define DECLARE_IUNKNOWN                                                                                  \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {                      \
        return GetOwner()->QueryInterface(riid, object);                                                  \
    }                                                                                                     \
    ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }                            \
    ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }
