// Stand-ins for the program's transform and renderer filters in the capture graph tests.
#pragma once

#include <atomic>

#include "jovixserv/filters/jvxTransform/IjvxTransform.h"
#include "platform/dshow/tests/TestFilters.h"

// A pass-through transform with IjvxTransform, answering the face flag it is given.
class CFaceTransform : public testing_support::CPassThroughTransform, public IjvxTransform {
public:
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IjvxTransform)) return GetInterface(static_cast<IjvxTransform*>(this), object);
        return CPassThroughTransform::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE IsFaceFound() override { return faceFound ? S_OK : S_FALSE; }
    std::atomic<bool> faceFound{false};
};

namespace test_filters {
// What the next CreateTransformFilter / CreateDestFilter made (null: nothing yet).
extern CFaceTransform* lastTransform;
extern testing_support::CRecordingRenderer* lastRenderer;
// When set, CreateDestFilter fails (answers null).
extern bool failDest;
}  // namespace test_filters
