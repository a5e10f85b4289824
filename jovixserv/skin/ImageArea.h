// A static control of the main window that paints nothing itself.
#pragma once

#include "platform/afx/Static.h"

class CImageArea : public CStatic {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
