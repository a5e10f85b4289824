// ComObject: the IUnknown of an object that implements its interfaces itself, from a
// table of its interfaces.
//
//   class CRecord final
//       : public ComObject<ComInterface<IDispatchImpl<IRecord, kRecordMembers>, IID_IRecord, IID_IDispatch>> {
//       ...
//   };
//
// Each ComInterface<Base, Iids...> names a base of the object (an interface, or a class
// that implements one interface through single inheritance, such as IDispatchImpl) and
// the interface ids that QueryInterface answers with that base. IID_IUnknown is always
// answered, with the first base: that pointer is the object's identity.
//
// The count is atomic. It starts at 1, a reference for the creator, unless the class
// passes ComStartCount::Zero (then the first AddRef, usually a smart pointer, takes the
// first reference). The Release that brings it to 0 deletes the object through the
// virtual destructor; while the destructor runs the count stands at 1, so a reference
// taken and dropped on the way does not delete it twice.
//
// The interfaces keep their layout: ComObject adds only the virtual destructor, whose
// slots come after every slot of the first interface. A class with special rules (say,
// an interface made on demand) may still override QueryInterface and keep the count.
#pragma once

#include <atomic>
#include <tuple>

#include "platform/com/Unknown.h"

template <class Base, const IID&... Iids>
struct ComInterface {
    using Type = Base;
    static bool Answers(REFIID riid) { return ((riid == Iids) || ...); }
};

enum class ComStartCount : ULONG { Zero = 0, One = 1 };

template <class... Interfaces>
class ComObject : public Interfaces::Type... {
    static_assert(sizeof...(Interfaces) > 0, "a COM object has at least one interface");
    using Identity = std::tuple_element_t<0, std::tuple<typename Interfaces::Type...>>;

public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown)
            *object = static_cast<IUnknown*>(static_cast<Identity*>(this));
        else
            (Find<Interfaces>(riid, object) || ...);
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            m_refs = 1;
            delete this;
        }
        return left;
    }

protected:
    explicit ComObject(ComStartCount start = ComStartCount::One) : m_refs(static_cast<ULONG>(start)) {}
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

private:
    template <class Entry>
    bool Find(REFIID riid, void** object) {
        if (!Entry::Answers(riid)) return false;
        *object = static_cast<typename Entry::Type*>(this);
        return true;
    }

    std::atomic<ULONG> m_refs;
};
