// CDovivServDlg: the properties dialog. Chooses the video capture device the capture graph
// uses (stored as its index in camera), keeps "start with the desktop" in line with the
// autostart entry, and stores whether the program starts reduced. While it runs it also
// answers the virtual camera's requests for the camera's device dialogs.
#pragma once

#include "jovixserv/skin/SkinBaseDialog.h"

class CDovivServDlg : public CSkinBaseDialog {
public:
    explicit CDovivServDlg(CWnd* parent = nullptr);

    // The autostart entry: 'A' adds it (true when it exists or was written), 'C' checks it,
    // 'R' removes it; any other letter is false.
    static bool SetAutoStart(char mode);

    BOOL OnInitDialog() override;
    void OnSave();

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Opens the device dialog of one request bit through the application's capture graph.
    void OpenDeviceDialog(int bit);
    LRESULT QueryDeviceDialogs();
    // Tells the user the entry could not be written.
    void SayAutostartFailed();

    bool m_busy = false;
};
