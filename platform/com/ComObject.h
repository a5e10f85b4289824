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
// Objects are made one way only, and the creator owns what it gets:
//
//   CComPtr<CRecord> record = MakeComObject<CRecord>(name, size);
//   if (!record) return E_OUTOFMEMORY;
//
// The count is atomic and starts at 1: that reference is the creator's, and MakeComObject
// hands it over in the CComPtr it returns (adopted, not counted again), or gives a null
// pointer when memory runs out. `new CRecord` anywhere else does not compile, so no owner
// can count an object twice or not at all. Where making an object can fail for other
// reasons, a static function of the class does the fallible work, calls MakeComObject and
// returns an HRESULT with the object in an out parameter. A class whose constructors are
// not public befriends ComObjectMaker.
//
// The Release that brings the count to 0 deletes the object through the virtual
// destructor; while the destructor runs the count stands at 1, so a reference taken and
// dropped on the way does not delete it twice.
//
// The interfaces keep their layout: ComObject adds only the virtual destructor, whose
// slots come after every slot of the first interface. A class with special rules (say,
// an interface made on demand) may still override QueryInterface and keep the count.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <tuple>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

// The one place that allocates a COM object; MakeComObject is its only caller.
struct ComObjectMaker {
    template <class T, class... Args>
    static T* New(Args&&... args) {
        return new (std::nothrow) T(std::forward<Args>(args)...);
    }
};

// Makes a T (count 1) and hands the creator's reference over in the returned pointer;
// null when memory runs out. What the constructor throws passes through.
template <class T, class... Args>
CComPtr<T> MakeComObject(Args&&... args) {
    return AdoptComPtr(ComObjectMaker::New<T>(std::forward<Args>(args)...));
}

template <class Base, const IID&... Iids>
struct ComInterface {
    using Type = Base;
    static bool Answers(REFIID riid) { return ((riid == Iids) || ...); }
};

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
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

public:
    // Public for the deleting destructors of derived classes.
    static void operator delete(void* memory) { ::operator delete(memory); }
    static void operator delete(void* memory, const std::nothrow_t&) noexcept { ::operator delete(memory); }

private:
    friend struct ComObjectMaker;
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        return ::operator new(size, std::nothrow);
    }

    template <class Entry>
    bool Find(REFIID riid, void** object) {
        if (!Entry::Answers(riid)) return false;
        *object = static_cast<typename Entry::Type*>(this);
        return true;
    }

    std::atomic<ULONG> m_refs{1};
};
