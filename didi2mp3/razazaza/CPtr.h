// CPtr: the counted pointer with which the collection and the look-up queues hold records.
#pragma once

#include "platform/com/ComPtr.h"

template <class T>
using CPtr = CComPtr<T>;
