// BeginPaint for its lifetime: the window's paint device context.
#pragma once

#include "platform/afx/Dc.h"
#include "platform/afx/Wnd.h"

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
    ~CPaintDC() override {
        ::EndPaint(m_hWnd, &m_ps);
        Detach();
    }

    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};
