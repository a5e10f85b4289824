/*
 * Checks how CreateObject and HandOutCreated pass a new COM object to the caller, and what becomes
 * of the object when a step fails. A small class takes its constructor's result from the test and
 * counts its destruction through a pointer into the test, so a destroyed object can be told from a
 * leaked one. The count is read straight after the call and, in the table of cases, again once the
 * caller's reference is gone.
 */
#include <gtest/gtest.h>

#include <new>

#include "platform/dshow/CreateObject.h"
#include "platform/dshow/DShowGuids.h"

namespace {

// An object whose constructor reports `result` and which counts its destruction.
class Reporting : public CUnknown, public IPersist {
public:
    Reporting(HRESULT result, int* destroyed, HRESULT* hr) : CUnknown(L"reporting", nullptr), m_destroyed(destroyed) {
        // Success writes nothing, so `hr` may be null as long as `result` is a success code; the
        // direct HandOutCreated call below relies on that.
        if (FAILED(result)) *hr = result;
    }
    ~Reporting() override { ++*m_destroyed; }
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IPersist)) return GetInterface(static_cast<IPersist*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
        *clsid = GUID_NULL;
        return S_OK;
    }

private:
    int* m_destroyed;
};

}  // namespace

// An object is handed out only when its constructor and the query both succeed; otherwise
// it is gone and the caller gets the reason.
TEST(CreateObject, HandsOutOnlyWhatWasMadeWholeAndDestroysTheRest) {
    struct Case {
        const char* name;
        HRESULT constructor;
        const IID* asked;
        bool outOfMemory;
        HRESULT expected;
        int destroyedAtOnce;
    };
    const Case cases[] = {
        {"made whole", S_OK, &IID_IPersist, false, S_OK, 0},
        {"the constructor failed", E_ACCESSDENIED, &IID_IPersist, false, E_ACCESSDENIED, 1},
        {"an interface it does not have", S_OK, &IID_IBaseFilter, false, E_NOINTERFACE, 1},
        {"no memory", S_OK, &IID_IPersist, true, E_OUTOFMEMORY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int destroyed = 0;
        CComPtr<IPersist> object;
        const HRESULT hr = CreateObject(
            [&](HRESULT* made) -> Reporting* {
                // With nullptr no constructor runs and `made` is left alone, so E_OUTOFMEMORY has
                // to come from the null pointer itself.
                return c.outOfMemory ? nullptr : new (std::nothrow) Reporting(c.constructor, &destroyed, made);
            },
            *c.asked, object);
        EXPECT_EQ(hr, c.expected);
        EXPECT_EQ(destroyed, c.destroyedAtOnce);
        EXPECT_EQ(object != nullptr, SUCCEEDED(hr));
        // Releasing an empty CComPtr does nothing, so the failed cases keep the count they already
        // had.
        object.Release();
        EXPECT_EQ(destroyed, c.outOfMemory ? 0 : 1);  // the last reference took it
    }
}

TEST(CreateObject, RefusesANullOutPointerWithoutLeaking) {
    int destroyed = 0;
    int made = 0;
    EXPECT_EQ(CreateObject(
                  [&](HRESULT* hr) {
                      ++made;
                      return new (std::nothrow) Reporting(S_OK, &destroyed, hr);
                  },
                  IID_IPersist, static_cast<void**>(nullptr)),
              E_POINTER);
    EXPECT_EQ(made, 0);
    // Here the object exists before the refusal, so the refusal has to destroy it.
    EXPECT_EQ(HandOutCreated(new Reporting(S_OK, &destroyed, nullptr), S_OK, IID_IPersist, nullptr), E_POINTER);
    EXPECT_EQ(destroyed, 1);
}
