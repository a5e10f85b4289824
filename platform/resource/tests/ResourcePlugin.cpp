// A plug-in with resources of its own, for the resource tests.
#include "platform/resource/Resource.h"

extern "C" __attribute__((visibility("default"))) HMODULE ResourceTestPluginModule() {
    static const int anchor = 0;
    return platform::ModuleOfAddress(&anchor);
}
