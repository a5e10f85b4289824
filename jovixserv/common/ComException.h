// ComException: carries a failed HRESULT out of code that cannot return one
// (constructors, deep helpers) to the creation function or operation that can.
#pragma once

#include "platform/kernel/HResult.h"

class ComException {
public:
    explicit ComException(HRESULT hr) : m_hr(hr) {}
    HRESULT GetHResult() const { return m_hr; }

private:
    HRESULT m_hr;
};
