// CComBSTR: owns one BSTR (null until given text). Allocation failures in constructors
// and assignments throw std::bad_alloc; the HRESULT operations report E_OUTOFMEMORY.
#pragma once

#include <cwchar>
#include <new>
#include <string>
#include <string_view>
#include <memory>
#include <utility>

#include "platform/com/Bstr.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/Text.h"

// Frees its string in the destructor and in Attach, which move assignment, Empty and Append use to
// replace it. Copies are made first and attached after, so a failed allocation leaves the old
// string in place. Null and empty are kept apart in storage, yet read and compare alike. Detach
// and CopyTo hand out strings that the receiver must free with SysFreeString.
class CComBSTR {
public:
    CComBSTR() = default;
    CComBSTR(std::nullptr_t) {}
    CComBSTR(LPCOLESTR text) : m_str(Checked(SysAllocString(text), text != nullptr)) {}
    // A negative length turns into a UINT above the allocation limit and throws: -1 becomes
    // 4294967295.
    CComBSTR(int length, LPCOLESTR text)
        : m_str(Checked(SysAllocStringLen(text, static_cast<UINT>(length)), true)) {}
    // An empty view makes an allocated empty string, not null.
    CComBSTR(std::wstring_view text) : CComBSTR(static_cast<int>(text.size()), text.data()) {}
    // 8-bit text is UTF-8.
    explicit CComBSTR(const char* text) {
        if (text) *this = CComBSTR(std::wstring_view(platform::Utf8ToWide(text)));
    }
    CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {
        // Copy returns null both for a null source and for a failed allocation; only the second
        // throws.
        if (other.m_str && !m_str) throw std::bad_alloc();
    }
    CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
    ~CComBSTR() { SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& other) {
        if (this != std::addressof(other)) *this = CComBSTR(other);
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& other) noexcept {
        if (this != std::addressof(other)) Attach(std::exchange(other.m_str, nullptr));
        return *this;
    }
    // The temporary is complete before the old string is freed, so text may point into this
    // string.
    CComBSTR& operator=(LPCOLESTR text) { return *this = CComBSTR(text); }

    operator BSTR() const { return m_str; }
    // Address for an out parameter; the string must be null.
    BSTR* operator&() { return &m_str; }
    bool operator!() const { return m_str == nullptr; }

    unsigned int Length() const { return SysStringLen(m_str); }
    unsigned int ByteLength() const { return SysStringByteLen(m_str); }
    std::wstring_view View() const { return std::wstring_view(m_str ? m_str : L"", Length()); }

    // A new copy of the string (null for null; null also when out of memory).
    BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, Length()) : nullptr; }
    HRESULT CopyTo(BSTR* out) const {
        if (!out) return E_POINTER;
        *out = Copy();
        return (m_str && !*out) ? E_OUTOFMEMORY : S_OK;
    }
    void Attach(BSTR other) {
        // Attaching the string already held would otherwise free it and keep the dead pointer.
        if (other == m_str) return;
        SysFreeString(m_str);
        m_str = other;
    }
    BSTR Detach() { return std::exchange(m_str, nullptr); }
    void Empty() { Attach(nullptr); }

    HRESULT Append(LPCOLESTR text, int length) {
        if (length < 0) return E_INVALIDARG;
        // Appending nothing to a null string goes on and makes it an empty one.
        if (length == 0 && m_str) return S_OK;
        const UINT old = Length();
        BSTR joined = SysAllocStringLen(nullptr, old + static_cast<UINT>(length));
        if (!joined) return E_OUTOFMEMORY;
        if (old) std::wmemcpy(joined, m_str, old);
        // The old string is alive until Attach, so text may lie inside it, as when a string is
        // appended to itself. For "ab" plus "cd", old is 2 and the new characters fill positions 2
        // and 3.
        if (length) std::wmemcpy(joined + old, text, static_cast<size_t>(length));
        Attach(joined);
        return S_OK;
    }
    HRESULT Append(LPCOLESTR text) { return text ? Append(text, static_cast<int>(std::wcslen(text))) : S_OK; }
    HRESULT Append(const CComBSTR& other) { return Append(other.m_str, static_cast<int>(other.Length())); }
    CComBSTR& operator+=(LPCOLESTR text) {
        if (FAILED(Append(text))) throw std::bad_alloc();
        return *this;
    }

    // Same characters (a null string equals the empty one).
    bool operator==(const CComBSTR& other) const { return View() == other.View(); }
    bool operator==(LPCOLESTR text) const { return View() == std::wstring_view(text ? text : L""); }

    BSTR m_str = nullptr;

private:
    static BSTR Checked(BSTR made, bool expected) {
        // The flag is false where null is the right answer, as for null text.
        if (expected && !made) throw std::bad_alloc();
        return made;
    }
};
