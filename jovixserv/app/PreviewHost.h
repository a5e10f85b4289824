// IPreviewHost: what the main window needs of the preview window (dialog 192), which shows
// what other programs receive from the virtual camera. The main window creates it as a
// pop-up it owns, places it above itself, shows and hides it with the tray commands, and
// hands it the peer link's mouse sink after each camera start.
//
// MakePreviewHost makes the program's preview window (CVideoDlg). A test may hand the main
// window another host, or none: the main window then runs without a preview.
#pragma once

#include <memory>

#include "platform/afx/Wnd.h"

struct IMouseEvents;

class IPreviewHost {
public:
    virtual ~IPreviewHost() = default;
    // Creates the window (a pop-up owned by `parent`), shown and running; false when it
    // could not be made.
    virtual bool Create(CWnd* parent) = 0;
    virtual HWND GetSafeHwnd() const = 0;
    // Set by the preview's own Minimize and by a reduced start; cleared by "Show Video".
    virtual bool IsHiddenByUser() const = 0;
    virtual void SetHiddenByUser(bool hidden) = 0;
    // Holds the sink (null clears it).
    virtual void SetMouseEvents(IMouseEvents* sink) = 0;
};

std::unique_ptr<IPreviewHost> MakePreviewHost();
