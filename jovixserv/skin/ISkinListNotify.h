// ISkinListNotify: what the tool-list container asks of the window that hosts it (the main
// window). The container keeps a plain pointer: the host outlives it and is not counted.
#pragma once

#include "platform/kernel/HResult.h"

class ISkinListNotify {
public:
    // An item was activated while the accessories were stopped: the host presses Play.
    virtual HRESULT OnResume() = 0;

protected:
    ~ISkinListNotify() = default;
};
