// A second module that logs into the program's log through its own stream.
#include "jovixserv/common/TracePoint.h"

extern "C" __attribute__((visibility("default"))) void TraceTestModuleLog(int count) {
    for (int i = 0; i < count; ++i) LogError(TRACE_POINT(), E_FAIL, L"plugin line %d", i);
}
