/*
 * Lets the user pick format, device and output file, and keeps one path for each format while the
 * dialog is open. OnInitDialog loads the stored choices, UpdateFormat follows the radio buttons,
 * and OnChooseFile replaces the path of the current format. The settings are written in OnStart
 * alone, after its check for a path, so leaving the dialog another way keeps the old ones.
 */
#include "jovixserv/app/DovivCaptureDlg.h"

#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/AppText.h"
#include "jovixserv/common/Settings.h"
#include "platform/afx/FileDialog.h"
#include "platform/kernel/Text.h"

CDovivCaptureDlg::CDovivCaptureDlg(std::vector<std::string> devices, CWnd* parent)
    : CSkinBaseDialog(IDD_CAPTURE, parent), m_devices(std::move(devices)) {
    MapCommand(IDC_CAPTURE_CHOOSE, [this] { OnChooseFile(); });
    MapCommand(IDOK, [this] { OnStart(); });
    MapCommand(IDC_CAPTURE_MP3, [this] { UpdateFormat(); });
    MapCommand(IDC_CAPTURE_AVI, [this] { UpdateFormat(); });
}

BOOL CDovivCaptureDlg::OnInitDialog() {
    AddBitmapPart(IDB_CAPTURE, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, RGB(255, 0, 255));
    AddPngImage(IDR_PNG_CAPTURE, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1);
    SetWindowText(L"Dezodu capture");
    CSkinBaseDialog::OnInitDialog();
    AddOwnZOrderLink(1);

    m_edit = ::GetDlgItem(m_hWnd, IDC_CAPTURE_PATH);
    m_aviRadio = ::GetDlgItem(m_hWnd, IDC_CAPTURE_AVI);
    m_mp3Radio = ::GetDlgItem(m_hWnd, IDC_CAPTURE_MP3);
    m_list = ::GetDlgItem(m_hWnd, IDC_CAPTURE_DEVICE);

    m_aviPath = RegGetString(kCaptureAviPathValue);
    m_mp3Path = RegGetString(kCaptureMp3PathValue);
    // Any stored text other than exactly "MP3" selects AVI.
    const bool mp3 = RegGetString(kCaptureSourceValue) == "MP3";
    CheckDlgButton(IDC_CAPTURE_MP3, mp3 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_CAPTURE_AVI, mp3 ? BST_UNCHECKED : BST_CHECKED);

    const std::string stored = RegGetString(kCaptureAudioDeviceValue);
    int selected = -1;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        // GetAudioDevice uses the combo box's index directly on m_devices, so the list must keep
        // the order of the vector. If a name occurs twice, the first match is selected.
        const int index = ComboAdd(m_list, m_devices[i]);
        // Names are compared exactly (case too): ALSA tells devices apart by case.
        if (selected < 0 && index >= 0 && m_devices[i] == stored) selected = index;
    }
    if (selected < 0 && !m_devices.empty()) selected = 0;
    if (selected >= 0) ::SendMessageW(m_list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    // Needs the radio buttons and both paths set above, because it derives m_mp3 from the buttons
    // and then shows the matching path.
    UpdateFormat();
    return TRUE;
}

std::string CDovivCaptureDlg::GetAudioDevice() const {
    if (m_deviceIndex < 0 || m_deviceIndex >= static_cast<int>(m_devices.size())) return {};
    return m_devices[static_cast<size_t>(m_deviceIndex)];
}

void CDovivCaptureDlg::UpdateFormat() {
    m_mp3 = IsDlgButtonChecked(IDC_CAPTURE_AVI) != BST_CHECKED ? 1 : 0;
    SetItemText(m_hWnd, IDC_CAPTURE_PATH, GetPath());
}

bool CDovivCaptureDlg::ChooseFile(std::string& path) {
    const wchar_t* extension = IsMp3() ? L"mp3" : L"avi";
    const wchar_t* filter = IsMp3() ? L"Audio MP3|*.mp3|" : L"Microsoft AVI|*.avi|";
    const std::wstring current = platform::Utf8ToWide(GetPath());
    CFileDialog dialog(FALSE, extension, current.empty() ? nullptr : current.c_str(),
                       OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN | OFN_OVERWRITEPROMPT, filter,
                       this);
    // On cancel `path` is left untouched, and OnChooseFile then keeps the old one.
    if (dialog.DoModal() != IDOK) return false;
    path = platform::WideToUtf8(dialog.GetPathName());
    return !path.empty();
}

void CDovivCaptureDlg::OnChooseFile() {
    std::string path;
    if (!ChooseFile(path)) return;
    (IsMp3() ? m_mp3Path : m_aviPath) = path;
    SetItemText(m_hWnd, IDC_CAPTURE_PATH, path);
}

void CDovivCaptureDlg::OnStart() {
    if (GetPath().empty()) {
        AppMessageBox(m_hWnd, "Please specify output filepath", "Dezodu", MB_OK);
        return;
    }
    // CB_GETCURSEL gives a negative value when nothing is selected; it is kept as -1, for which
    // GetAudioDevice returns an empty name. The index must be set before GetAudioDevice is called
    // for the setting below.
    m_deviceIndex = static_cast<int>(::SendMessageW(m_list, CB_GETCURSEL, 0, 0));
    if (m_deviceIndex < 0) m_deviceIndex = -1;
    RegSetString(kCaptureSourceValue, IsMp3() ? "MP3" : "AVI");
    RegSetString(kCaptureAviPathValue, m_aviPath.c_str());
    RegSetString(kCaptureMp3PathValue, m_mp3Path.c_str());
    RegSetString(kCaptureAudioDeviceValue, GetAudioDevice().c_str());
    CSkinBaseDialog::OnOK();
}
