// CComEnumSnapshot: an enumerator (IEnumVARIANT, IEnumConnections, IEnumConnectionPoints)
// over a snapshot of items taken when it is made. Clones share the snapshot; the owner
// object, when given, is kept alive as long as any of them exists.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComVariant.h"
#include "platform/com/EnumVariant.h"

// `Copy` provides: static HRESULT Copy(Out* dest, const Item& source) and static void Destroy(Out* item).
template <class Itf, const IID& Iid, class Out, class Item, class Copy>
class CComEnumSnapshot final : public ComObject<ComInterface<Itf, Iid>> {
public:
    using Items = std::shared_ptr<const std::vector<Item>>;

    // A new enumerator with one reference for the caller, or null when out of memory.
    static HRESULT Create(std::vector<Item> items, IUnknown* owner, Itf** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            auto shared = std::make_shared<const std::vector<Item>>(std::move(items));
            *out = MakeComObject<CComEnumSnapshot>(std::move(shared), owner, size_t{0}).Detach();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Out* items, ULONG* fetched) override {
        if (!items || (!fetched && count != 1)) return E_POINTER;
        ULONG done = 0;
        while (done < count && m_position < m_items->size()) {
            const HRESULT hr = Copy::Copy(&items[done], (*m_items)[m_position]);
            if (FAILED(hr)) {
                for (ULONG i = 0; i < done; ++i) Copy::Destroy(&items[i]);
                m_position -= done;
                if (fetched) *fetched = 0;
                return hr;
            }
            ++done;
            ++m_position;
        }
        if (fetched) *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        const size_t left = m_items->size() - m_position;
        if (count > left) {
            m_position = m_items->size();
            return S_FALSE;
        }
        m_position += count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(Itf** copy) override {
        if (!copy) return E_POINTER;
        *copy = MakeComObject<CComEnumSnapshot>(m_items, m_owner.p, m_position).Detach();
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    friend struct ComObjectMaker;
    CComEnumSnapshot(Items items, IUnknown* owner, size_t position)
        : m_items(std::move(items)), m_owner(owner), m_position(position) {}
    ~CComEnumSnapshot() = default;

    Items m_items;
    CComPtr<IUnknown> m_owner;
    size_t m_position;
};

// Interface pointers (IEnumConnectionPoints, IEnumMoniker): each element handed out holds a
// reference of the caller's.
template <class I>
struct CComPtrCopy {
    static HRESULT Copy(I** dest, const CComPtr<I>& source) { return source.CopyTo(dest); }
    // Takes back a reference that Copy handed out.
    static void Destroy(I** item) { AdoptComPtr(std::exchange(*item, nullptr)).Release(); }
};

struct CComVariantCopy {
    static HRESULT Copy(VARIANT* dest, const CComVariant& source) {
        VariantInit(dest);
        return VariantCopy(dest, &source);
    }
    static void Destroy(VARIANT* item) { VariantClear(item); }
};

// IEnumVARIANT over a snapshot of variants:
//   CComEnumVariant::Create(std::move(items), collectionUnknown, &enumerator);
using CComEnumVariant = CComEnumSnapshot<IEnumVARIANT, IID_IEnumVARIANT, VARIANT, CComVariant, CComVariantCopy>;
