// CComponentsCheck: tells at start-up whether the media graph is usable: its constructor
// creates and releases the system device enumerator, a filter graph and a capture graph
// builder, and reports E_FAIL when one of them cannot be created.
#pragma once

#include "platform/kernel/HResult.h"

class CComponentsCheck {
public:
    explicit CComponentsCheck(HRESULT* result);
    ~CComponentsCheck() = default;
    CComponentsCheck(const CComponentsCheck&) = delete;
    CComponentsCheck& operator=(const CComponentsCheck&) = delete;
};
