// CheckNonEmpty: S_OK for a text of at least one character, E_INVALIDARG for an empty
// or missing one.
#pragma once

#include "platform/kernel/HResult.h"

inline HRESULT CheckNonEmpty(const wchar_t* text) { return text != nullptr && *text != L'\0' ? S_OK : E_INVALIDARG; }
