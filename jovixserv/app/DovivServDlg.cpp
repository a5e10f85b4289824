/*
 * Runs the properties dialog and opens the camera's own device dialogs through the application's
 * capture graph. One table ties together a button, its request bits and two graph methods, so the
 * dialog's buttons and the WM_CAM messages both end in OpenDeviceDialog. OnInitDialog loads the
 * controls from the stored settings and OnSave writes them back. The static functions need no open
 * dialog, since they reach the graph through the application object.
 */
#include "jovixserv/app/DovivServDlg.h"

#include <strings.h>

#include <memory>
#include <string>

#include "jovixcam/CamMessages.h"
#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/AppText.h"
#include "jovixserv/app/DovivServApp.h"
#include "jovixserv/app/OwnCamera.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/engine/capture/CaptureGraph.h"
#include "jovixserv/engine/capture/DeviceList.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/shell/Autostart.h"

namespace {

constexpr char kAutostartFailed[] =
    "Dezodu could not be set to start with the desktop.\nThe autostart entry could not be written.";

// A row with command 0 has no button and is reached only by message. The capture pin row answers
// two request bits, 16 and 32, with the same pair of methods.
struct DeviceDialog {
    int command;
    int bits;
    BOOL (CCaptureGraph::*available)();
    HRESULT (CCaptureGraph::*open)();
};
const DeviceDialog kDeviceDialogs[] = {
    {IDC_VFW_FORMAT, 1, &CCaptureGraph::HasFormatDialog, &CCaptureGraph::ShowFormatDialog},
    {IDC_VFW_SOURCE, 2, &CCaptureGraph::HasSourceDialog, &CCaptureGraph::ShowSourceDialog},
    {IDC_VFW_DISPLAY, 4, &CCaptureGraph::HasDisplayDialog, &CCaptureGraph::ShowDisplayDialog},
    {IDC_CAPTURE_FILTER, 8, &CCaptureGraph::HasFilterPages, &CCaptureGraph::ShowFilterPages},
    {IDC_CAPTURE_PIN, 16 | 32, &CCaptureGraph::HasCapturePinPages, &CCaptureGraph::ShowCapturePinPages},
    {IDC_TV_TUNER, 64, &CCaptureGraph::HasTvTunerPages, &CCaptureGraph::ShowTvTunerPages},
    {IDC_CROSSBAR, 128, &CCaptureGraph::HasCrossbarPages, &CCaptureGraph::ShowCrossbarPages},
    {0, 256, &CCaptureGraph::HasSecondCrossbarPages, &CCaptureGraph::ShowSecondCrossbarPages},
};

CCaptureGraph* Graph() {
    CDovivServApp* app = DovivApp();
    return app != nullptr ? app->Camera().Graph() : nullptr;
}

}  // namespace

CDovivServDlg::CDovivServDlg(CWnd* parent) : CSkinBaseDialog(IDD_PROPERTIES, parent) {
    MapCommand(IDC_SAVE, [this] { OnSave(); });
    for (const DeviceDialog& dialog : kDeviceDialogs) {
        if (dialog.command == 0) continue;
        // Keeps the lowest set bit, so a button sends a single bit just as a message does: for the
        // capture pin row, 48 & -48 is 16.
        const int bit = dialog.bits & -dialog.bits;
        MapCommand(static_cast<UINT>(dialog.command), [this, bit] { OpenDeviceDialog(bit, m_hWnd); });
    }
}

bool CDovivServDlg::SetAutoStart(char mode) {
    switch (mode) {
        // An existing entry is left as it is; the write happens only when there is none.
        case 'A': return platform::AutostartEntryExists() || platform::WriteAutostartEntry();
        case 'C': return platform::AutostartEntryExists();
        case 'R': return platform::RemoveAutostartEntry();
        default: return false;
    }
}

void CDovivServDlg::SayAutostartFailed() { AppMessageBox(m_hWnd, kAutostartFailed, "Dezodu", MB_OK | MB_ICONWARNING); }

BOOL CDovivServDlg::OnInitDialog() {
    AddBitmapPart(IDB_PROPERTIES, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, RGB(255, 0, 255));
    AddPngImage(IDR_PNG_PROPERTIES, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1);
    SetWindowText(L"Dezodu properties");
    CSkinBaseDialog::OnInitDialog();
    AddOwnZOrderLink(1);
    SetWindowText(L"Dezodu");

    CDovivServApp* app = DovivApp();
    std::unique_ptr<CDeviceList> devices;
    // On failure the dialog closes as cancelled before any setting is read or changed.
    if (FAILED(CDeviceList::Create(app != nullptr ? app->ComponentsCheck() : nullptr, &devices)) ||
        FAILED(devices->Enumerate(CLSID_VideoInputDeviceCategory))) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    // Must come before the combo is filled: the camera is stored as a row number, which counts the
    // devices as they stand after this call.
    RemoveOwnCamera(*devices);

    HWND list = ::GetDlgItem(m_hWnd, IDC_DEVICE_LIST);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < devices->GetCount(); ++i) {
        const std::string& name = devices->GetAt(i)->name;
        ComboAdd(list, name.empty() ? "<unknown name>" : name);
    }
    const int count = static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
    if (count > 0) {
        const std::string camera = RegGetString(kCameraValue);
        if (!camera.empty()) {
            char* end = nullptr;
            const long index = std::strtol(camera.c_str(), &end, 10);
            // The whole text must be a number within the list. With 3 devices, "2" selects the
            // last row, while "2x", "-1" and "3" select nothing, and OnSave then does nothing
            // until the user picks a row.
            if (end != camera.c_str() && *end == '\0' && index >= 0 && index < count)
                ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        } else {
            // With no camera stored, the first device not named "no camera" (in any letter case)
            // is preselected: "No Camera", "USB Cam" gives row 1. Row 0 stays the choice for a
            // single device or when no other name is found.
            int choice = 0;
            if (count > 1) {
                for (int i = 0; i < count; ++i) {
                    if (strcasecmp(devices->GetAt(i)->name.c_str(), "no camera") != 0) {
                        choice = i;
                        break;
                    }
                }
            }
            ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(choice), 0);
        }
    }
    if (RegGetFlag(kAutostartValue)) {
        CheckDlgButton(IDC_RUN_ON_STARTUP, BST_CHECKED);
        // The entry may have gone since the setting was stored, so opening the dialog writes it
        // again.
        if (!SetAutoStart('A')) {
            // The box shows what is true: no entry, so the setting is off.
            CheckDlgButton(IDC_RUN_ON_STARTUP, BST_UNCHECKED);
            RegSetFlag(kAutostartValue, false);
            SayAutostartFailed();
        }
    }
    if (RegGetFlag(kReducedValue)) CheckDlgButton(IDC_START_REDUCED, BST_CHECKED);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_STOP_FT), FALSE);
    CheckDlgButton(IDC_STOP_FT, BST_UNCHECKED);
    return TRUE;
}

void CDovivServDlg::OnSave() {
    const LRESULT selected = ::SendDlgItemMessageW(m_hWnd, IDC_DEVICE_LIST, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives a negative value when no row is selected. The return comes before the
    // first write, so no setting changes and the dialog stays open.
    if (selected < 0) return;
    RegSetString(kCameraValue, std::to_string(selected).c_str());
    if (IsDlgButtonChecked(IDC_RUN_ON_STARTUP) == BST_CHECKED) {
        bool written = SetAutoStart('C') || SetAutoStart('A');
        if (!written) {
            CheckDlgButton(IDC_RUN_ON_STARTUP, BST_UNCHECKED);
            SayAutostartFailed();
        }
        // Stores the outcome and not the tick, so the setting is on only when the entry was found
        // or written.
        RegSetFlag(kAutostartValue, written);
    } else {
        if (SetAutoStart('C')) SetAutoStart('R');
        RegSetFlag(kAutostartValue, false);
    }
    RegSetFlag(kReducedValue, IsDlgButtonChecked(IDC_START_REDUCED) == BST_CHECKED);
    CSkinBaseDialog::OnOK();
}

void CDovivServDlg::OpenDeviceDialog(int bit, HWND foreground) {
    // A second request can arrive while a device dialog is open and serving messages; it is
    // dropped, not queued. The flag is static and so shared by the buttons and the messages. A
    // return added further down must clear it first, or no device dialog would open again.
    if (s_busy) return;
    s_busy = true;
    CCaptureGraph* graph = Graph();
    for (const DeviceDialog& dialog : kDeviceDialogs) {
        if ((dialog.bits & bit) == 0) continue;
        // Availability is tested before the window is brought forward, so a request for a dialog
        // the camera lacks does not change the foreground window.
        if (graph != nullptr && (graph->*dialog.available)()) {
            if (foreground != nullptr) ::SetForegroundWindow(foreground);
            (graph->*dialog.open)();
        }
        // No two rows share a bit, so the search ends at the first match, whether or not its
        // dialog could be opened.
        break;
    }
    s_busy = false;
}

LRESULT CDovivServDlg::QueryDeviceDialogs() {
    CCaptureGraph* graph = Graph();
    if (graph == nullptr) return 0;
    LRESULT bits = 0;
    for (const DeviceDialog& dialog : kDeviceDialogs) {
        // The shared row is split here, so that each pin reports its own bit. A camera with a
        // format dialog and capture pin pages alone gives 1 | 16 = 17.
        if (dialog.bits == (16 | 32)) {
            if (graph->HasCapturePinPages()) bits |= 16;
            if (graph->HasPreviewPinPages()) bits |= 32;
        } else if ((graph->*dialog.available)()) {
            bits |= dialog.bits;
        }
    }
    return bits;
}

LRESULT CDovivServDlg::OnDeviceDialogMessage(UINT message, LPARAM lParam, HWND foreground) {
    if (message == WM_CAM_SHOW_DIALOG) {
        const int bit = static_cast<int>(lParam);
        // Lets through exactly one bit from 1 to 256: 64 & 63 is 0 and passes, 48 & 47 is 32 and
        // is refused.
        if (bit > 0 && (bit & (bit - 1)) == 0 && bit <= 256) OpenDeviceDialog(bit, foreground);
        return 0;
    }
    if (message == WM_CAM_QUERY_DIALOGS) return QueryDeviceDialogs();
    return 0;
}

LRESULT CDovivServDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CAM_SHOW_DIALOG) {
        // The show request still goes on to the base class, whose result is returned. The query
        // below must return its bits itself, so the base class does not see it.
        OnDeviceDialogMessage(message, lParam, m_hWnd);
        return CSkinBaseDialog::DefWindowProc(message, wParam, lParam);
    }
    if (message == WM_CAM_QUERY_DIALOGS) return OnDeviceDialogMessage(message, lParam, m_hWnd);
    return CSkinBaseDialog::DefWindowProc(message, wParam, lParam);
}
