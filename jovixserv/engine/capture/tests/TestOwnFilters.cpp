/*
 * Makes the transform and renderer that the capture graph puts into its preview, and remembers the
 * latest of each so that tests can steer and read them.
 */
#include "jovixserv/engine/capture/tests/TestOwnFilters.h"

#include "jovixserv/engine/capture/CaptureGraph.h"

namespace test_filters {
CFaceTransform* lastTransform = nullptr;
testing_support::CRecordingRenderer* lastRenderer = nullptr;
bool failDest = false;
}  // namespace test_filters

IBaseFilter* CreateTransformFilter() {
    // Detach passes the reference to the caller; lastTransform holds none and is valid only while
    // the graph keeps the filter.
    return testing_support::MakeFilter(&test_filters::lastTransform).Detach();
}

IBaseFilter* CreateDestFilter() {
    // A forced failure leaves lastRenderer as it was.
    if (test_filters::failDest) return nullptr;
    return testing_support::MakeFilter(&test_filters::lastRenderer).Detach();
}
