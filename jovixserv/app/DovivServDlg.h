// CDovivServDlg: the properties dialog. Chooses the video capture device the capture graph
// uses (stored as its index in camera), keeps "start with the desktop" in line with the
// autostart entry, and stores whether the program starts reduced. Its device-dialog logic
// also answers the virtual camera's requests for the camera's device dialogs, open or not.
#pragma once

#include "jovixserv/skin/SkinBaseDialog.h"

class CDovivServDlg : public CSkinBaseDialog {
public:
    explicit CDovivServDlg(CWnd* parent = nullptr);

    // The autostart entry: 'A' adds it (true when it exists or was written), 'C' checks it,
    // 'R' removes it; any other letter is false.
    static bool SetAutoStart(char mode);

    // WM_CAM_SHOW_DIALOG (lParam: one request bit) and WM_CAM_QUERY_DIALOGS (the bits
    // available), answered through the application's capture graph; `foreground` (may be
    // null) is brought forward before a device dialog opens. One device dialog at a time.
    static LRESULT OnDeviceDialogMessage(UINT message, LPARAM lParam, HWND foreground);

    BOOL OnInitDialog() override;
    void OnSave();

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Opens the device dialog of one request bit through the application's capture graph.
    static void OpenDeviceDialog(int bit, HWND foreground);
    static LRESULT QueryDeviceDialogs();
    // Tells the user the entry could not be written.
    void SayAutostartFailed();

    inline static bool s_busy = false;
};
