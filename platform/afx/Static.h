// A static control as a window object: a plain child window that draws nothing but its
// class background.
#pragma once

#include "platform/afx/Wnd.h"

class CStatic : public CWnd {
public:
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF) {
        return CreateEx(0, nullptr, text, style, rect, parent, id);
    }
};
