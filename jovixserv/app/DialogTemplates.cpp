// The dialog and menu templates of the start-up dialogs, in dialog units.
#include "jovixserv/app/AppResources.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/User.h"

namespace {

constexpr WORD kLabel = 0xFFFF;
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kHiddenButton = WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kPopup = WS_POPUP | DS_SETFONT;
constexpr DWORD kPage = WS_CHILD | DS_CONTROL | DS_SETFONT;

template <size_t N>
constexpr WORD Count(const DLGITEMTEMPLATE (&)[N]) {
    return static_cast<WORD>(N);
}

const DLGITEMTEMPLATE kLoginItems[] = {
    {WS_VISIBLE, 0, 10, 15, 113, 8, kLabel, WC_STATICW, L"User name:"},
    {kEdit, 0, 10, 24, 113, 12, IDC_LOGIN_USER, WC_EDITW, L""},
    {WS_VISIBLE, 0, 10, 38, 113, 8, kLabel, WC_STATICW, L"Password:"},
    {kEdit | ES_PASSWORD, 0, 10, 47, 113, 12, IDC_LOGIN_PASSWORD, WC_EDITW, L""},
    {kCheck, 0, 10, 61, 113, 9, IDC_REMEMBER, WC_BUTTONW, L"Remember my password"},
    {kCheck, 0, 10, 70, 113, 9, IDC_AUTOLOGIN, WC_BUTTONW, L"Autologin on startup"},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 10, 80, 50, 12, IDOK, WC_BUTTONW, L"OK"},
    {kButton, 0, 73, 80, 50, 12, IDCANCEL, WC_BUTTONW, L"Exit"},
};
const DLGTEMPLATE kLogin = {kPopup, 0, 0, 0, 133, 95, L"Zarvio login", 8, L"Sans", kLoginItems, Count(kLoginItems)};

const DLGITEMTEMPLATE kPropertiesItems[] = {
    {kHiddenButton, 0, 7, 7, 70, 14, IDC_VFW_FORMAT, WC_BUTTONW, L"VFW Capture Format"},
    {kHiddenButton, 0, 7, 7, 70, 14, IDC_VFW_SOURCE, WC_BUTTONW, L"VFW Capture Source"},
    {kHiddenButton, 0, 7, 7, 70, 14, IDC_VFW_DISPLAY, WC_BUTTONW, L"VFW Capture Display"},
    {kHiddenButton, 0, 7, 7, 70, 14, IDC_CAPTURE_FILTER, WC_BUTTONW, L"Video Capture Filter"},
    {kHiddenButton, 0, 7, 7, 70, 14, IDC_CAPTURE_PIN, WC_BUTTONW, L"Video Capture Pin"},
    {kHiddenButton, 0, 7, 7, 70, 14, IDC_TV_TUNER, WC_BUTTONW, L"TV Tuner"},
    {kHiddenButton, 0, 7, 7, 70, 14, IDC_CROSSBAR, WC_BUTTONW, L"Crossbar"},
    {kHiddenButton, 0, 7, 7, 70, 14, IDC_SECOND_CROSSBAR, WC_BUTTONW, L"Second Crossbar"},
    {WS_VISIBLE, 0, 10, 18, 141, 8, kLabel, WC_STATICW, L"Video device:"},
    {WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, 10, 28, 141, 60, IDC_DEVICE_LIST,
     WC_COMBOBOXW, L""},
    {kCheck | WS_DISABLED, 0, 10, 46, 141, 10, IDC_RUN_ON_STARTUP, WC_BUTTONW, L"Run on Windows Startup"},
    {kCheck, 0, 10, 58, 141, 10, IDC_START_REDUCED, WC_BUTTONW, L"Start reduced"},
    {kCheck, 0, 10, 70, 141, 10, IDC_STOP_FT, WC_BUTTONW, L"Stop FT on minimize"},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 55, 85, 50, 14, IDC_SAVE, WC_BUTTONW, L"Save"},
};
const DLGTEMPLATE kProperties = {kPopup, 0, 0, 0, 161, 104, L"Dezodu properties", 8, L"Sans", kPropertiesItems,
                                 Count(kPropertiesItems)};

const DLGITEMTEMPLATE kRegisterItems[] = {
    {WS_VISIBLE | WS_TABSTOP, 0, 15, 23, 145, 124, IDC_REGISTER_TABS, WC_TABCONTROLW, L""},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 30, 160, 50, 14, IDOK, WC_BUTTONW, L"OK"},
    {kButton, 0, 97, 160, 50, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
};
const DLGTEMPLATE kRegister = {kPopup, 0, 0, 0, 177, 187, L"Dezodu sign-up", 8, L"Sans", kRegisterItems,
                               Count(kRegisterItems)};

#define ROW(i, label, control) \
    {WS_VISIBLE, 0, 4, static_cast<short>(6 + 15 * (i)), 56, 8, kLabel, WC_STATICW, label}, control
const DLGITEMTEMPLATE kPage1Items[] = {
    ROW(0, L"Username:", (DLGITEMTEMPLATE{kEdit, 0, 62, 4, 72, 12, IDC_REG_USER, WC_EDITW, L""})),
    ROW(1, L"Password:", (DLGITEMTEMPLATE{kEdit | ES_PASSWORD, 0, 62, 19, 72, 12, IDC_REG_PASSWORD, WC_EDITW, L""})),
    ROW(2, L"Repeat password:",
        (DLGITEMTEMPLATE{kEdit | ES_PASSWORD, 0, 62, 34, 72, 12, IDC_REG_REPEAT, WC_EDITW, L""})),
    ROW(3, L"First Name:", (DLGITEMTEMPLATE{kEdit, 0, 62, 49, 72, 12, IDC_REG_FIRST_NAME, WC_EDITW, L""})),
    ROW(4, L"Last Name:", (DLGITEMTEMPLATE{kEdit, 0, 62, 64, 72, 12, IDC_REG_LAST_NAME, WC_EDITW, L""})),
    ROW(5, L"Email:", (DLGITEMTEMPLATE{kEdit, 0, 62, 79, 72, 12, IDC_REG_EMAIL, WC_EDITW, L""})),
    ROW(6, L"Messenger:",
        (DLGITEMTEMPLATE{WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, 62, 94, 72, 50,
                         IDC_REG_MESSENGER, WC_COMBOBOXW, L""})),
};
const DLGTEMPLATE kPage1 = {kPage, 0, 0, 0, 140, 110, L"", 8, L"Sans", kPage1Items, Count(kPage1Items)};

const DLGITEMTEMPLATE kPage2Items[] = {
    ROW(0, L"Title:",
        (DLGITEMTEMPLATE{WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT | CBS_HASSTRINGS, 0, 62, 4, 72, 50,
                         IDC_REG_TITLE, WC_COMBOBOXW, L""})),
    ROW(1, L"Address:", (DLGITEMTEMPLATE{kEdit, 0, 62, 19, 72, 12, IDC_REG_ADDRESS, WC_EDITW, L""})),
    ROW(2, L"City:", (DLGITEMTEMPLATE{kEdit, 0, 62, 34, 72, 12, IDC_REG_CITY, WC_EDITW, L""})),
    ROW(3, L"Country:",
        (DLGITEMTEMPLATE{WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, 62, 49, 72, 80,
                         IDC_REG_COUNTRY, WC_COMBOBOXW, L""})),
    ROW(4, L"Postcode:", (DLGITEMTEMPLATE{kEdit, 0, 62, 64, 72, 12, IDC_REG_POSTCODE, WC_EDITW, L""})),
    ROW(5, L"Phone:", (DLGITEMTEMPLATE{kEdit, 0, 62, 79, 72, 12, IDC_REG_PHONE, WC_EDITW, L""})),
    ROW(6, L"Company:", (DLGITEMTEMPLATE{kEdit, 0, 62, 94, 72, 12, IDC_REG_COMPANY, WC_EDITW, L""})),
};
#undef ROW
const DLGTEMPLATE kPage2 = {kPage, 0, 0, 0, 140, 110, L"", 8, L"Sans", kPage2Items, Count(kPage2Items)};

const DLGITEMTEMPLATE kPlaceholderItems[] = {
    {WS_VISIBLE, 0, 10, 10, 140, 8, kLabel, WC_STATICW, L"Dezodu is running."},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 55, 30, 50, 14, IDC_QUIT, WC_BUTTONW, L"Quit"},
};
const DLGTEMPLATE kPlaceholder = {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_SETFONT, 0, 40, 40, 160, 52,
                                  L"Dezodu", 8, L"Sans", kPlaceholderItems, Count(kPlaceholderItems)};

const platform::DialogTable kDialogs{{IDD_PROPERTIES, &kProperties}, {IDD_REGISTER_PAGE1, &kPage1},
                                     {IDD_REGISTER_PAGE2, &kPage2},     {IDD_REGISTER, &kRegister},
                                     {IDD_LOGIN, &kLogin},              {IDD_PLACEHOLDER, &kPlaceholder}};

// The login dialog's tray icon: its one popup ends the program.
const MENUITEMTEMPLATE kTrayItems[] = {{MF_STRING, IDCANCEL, L"Exit", nullptr, 0}};
const MENUITEMTEMPLATE kTrayBar[] = {{MF_POPUP, 0, L"Tray", kTrayItems, 1}};
const MENUTEMPLATE kTrayMenu = {kTrayBar, 1};
const platform::MenuTable kMenus{{static_cast<WORD>(IDR_TRAY_MENU), &kTrayMenu}};

}  // namespace
