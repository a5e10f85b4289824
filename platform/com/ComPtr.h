// CComPtr: a smart pointer that holds one counted reference to an interface.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "platform/com/Unknown.h"

template <typename T>
class CComPtr {
public:
    CComPtr() = default;
    CComPtr(std::nullptr_t) {}
    CComPtr(T* p) : p(p) {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& other) : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    // Takes over the reference of a pointer to a derived class (MakeComObject's result).
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CComPtr(CComPtr<U>&& other) noexcept : p(other.Detach()) {}
    ~CComPtr() { Release(); }

    CComPtr& operator=(T* other) {
        if (other) other->AddRef();
        Release();
        p = other;
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CComPtr& operator=(CComPtr<U>&& other) noexcept {
        Attach(other.Detach());
        return *this;
    }
    CComPtr& operator=(CComPtr&& other) noexcept {
        if (this != std::addressof(other)) {
            Release();
            p = std::exchange(other.p, nullptr);
        }
        return *this;
    }

    void Release() {
        if (T* old = std::exchange(p, nullptr)) old->Release();
    }
    // Takes over a reference the caller already owns.
    void Attach(T* other) {
        Release();
        p = other;
    }
    // Gives up the reference without releasing it.
    T* Detach() { return std::exchange(p, nullptr); }
    // Hands a new reference out through an out parameter (null when this is empty).
    HRESULT CopyTo(T** out) const {
        if (!out) return E_POINTER;
        *out = p;
        if (p) p->AddRef();
        return S_OK;
    }

    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    operator T*() const { return p; }
    // Address for an out parameter; the pointer must be empty.
    T** operator&() { return &p; }
    bool operator!() const { return p == nullptr; }

    template <typename Q>
    HRESULT QueryInterface(REFIID riid, Q** out) const {
        return p ? p->QueryInterface(riid, reinterpret_cast<void**>(out)) : E_POINTER;
    }

    T* p = nullptr;
};

// Wraps a reference the caller already owns (a new object's first one, a successful
// TryAddRef's) without counting it again.
template <typename T>
CComPtr<T> AdoptComPtr(T* owned) {
    CComPtr<T> held;
    held.Attach(owned);
    return held;
}
