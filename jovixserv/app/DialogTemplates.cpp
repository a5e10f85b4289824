// The dialog and menu templates of the start-up dialogs, in dialog units.
#include "jovixserv/app/AppResources.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/User.h"

namespace {

// The id of the static texts, which is -1 as a WORD. Many items share it, so a label cannot be
// looked up by its id; an item that code must reach needs an id of its own.
constexpr WORD kLabel = 0xFFFF;
// ES_AUTOHSCROLL lets the user type more text than fits the width of the box; without it typing
// stops at the right edge.
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// An auto check box toggles itself when clicked, so the dialog only has to read and set its state.
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// Without WS_VISIBLE the button stays unseen, and out of the Tab order, until code shows it.
constexpr DWORD kHiddenButton = WS_TABSTOP | BS_PUSHBUTTON;
// DS_SETFONT says that the template names a font. Dialog units are measured from that font, so
// another face or point size rescales every position and size in the dialog.
constexpr DWORD kPopup = WS_POPUP | DS_SETFONT;
// The dialogs open centred on their owner, or on the screen when they have none.
constexpr DWORD kDialog = kPopup | DS_CENTER;
// DS_CONTROL lets a dialog work as a child inside another one, so that Tab moves between the
// controls of the page and those of the dialog around it.
constexpr DWORD kPage = WS_CHILD | DS_CONTROL | DS_SETFONT;
// A logical face name, which the system maps to a real font.
constexpr const wchar_t* kFont = L"MS Shell Dlg";

template <size_t N>
constexpr WORD Count(const DLGITEMTEMPLATE (&)[N]) {
    // N is deduced from the array, so the count follows the table when rows are added or removed,
    // and passing a pointer does not compile.
    return static_cast<WORD>(N);
}

// Each row gives style, extended style, x, y, width, height, id, window class and text. The order
// of the rows is also the Tab order, so a new control belongs where the user should reach it. A
// label sits 2 units lower than its edit box (23 against 21) to bring the two texts level.
const DLGITEMTEMPLATE kLoginItems[] = {
    {WS_VISIBLE, 0, 7, 23, 40, 8, kLabel, WC_STATICW, L"User name:"},
    {kEdit, 0, 50, 21, 76, 12, IDC_LOGIN_USER, WC_EDITW, L""},
    {WS_VISIBLE, 0, 7, 37, 40, 8, kLabel, WC_STATICW, L"Password:"},
    {kEdit | ES_PASSWORD, 0, 50, 35, 76, 12, IDC_LOGIN_PASSWORD, WC_EDITW, L""},
    {kCheck, 0, 7, 50, 119, 10, IDC_REMEMBER, WC_BUTTONW, L"Remember my password"},
    {kCheck, 0, 7, 61, 119, 10, IDC_AUTOLOGIN, WC_BUTTONW, L"Autologin on startup"},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 22, 74, 50, 14, IDOK, WC_BUTTONW, L"OK"},
    {kButton, 0, 76, 74, 50, 14, IDCANCEL, WC_BUTTONW, L"Exit"},
};
// The size follows from the items plus a margin of 7: the edit boxes end at 50 + 76 = 126, giving
// 133, and the buttons end at 74 + 14 = 88, giving 95. Moving the outermost items means changing
// these numbers too.
const DLGTEMPLATE kLogin = {kDialog, 0, 0, 0, 133, 95, L"Zarvio login", 8, kFont, kLoginItems, Count(kLoginItems)};

// The eight hidden buttons share one rectangle, so code that shows several of them has to move
// them apart. The combo box's height of 80 includes its dropped list; the closed box is only as
// high as its font needs. "Run on Windows Startup" begins disabled and stays grey unless code
// enables it.
const DLGITEMTEMPLATE kPropertiesItems[] = {
    {kHiddenButton, 0, 7, 7, 50, 14, IDC_VFW_FORMAT, WC_BUTTONW, L"VFW Capture Format"},
    {kHiddenButton, 0, 7, 7, 50, 14, IDC_VFW_SOURCE, WC_BUTTONW, L"VFW Capture Source"},
    {kHiddenButton, 0, 7, 7, 50, 14, IDC_VFW_DISPLAY, WC_BUTTONW, L"VFW Capture Display"},
    {kHiddenButton, 0, 7, 7, 50, 14, IDC_CAPTURE_FILTER, WC_BUTTONW, L"Video Capture Filter"},
    {kHiddenButton, 0, 7, 7, 50, 14, IDC_CAPTURE_PIN, WC_BUTTONW, L"Video Capture Pin"},
    {kHiddenButton, 0, 7, 7, 50, 14, IDC_TV_TUNER, WC_BUTTONW, L"TV Tuner"},
    {kHiddenButton, 0, 7, 7, 50, 14, IDC_CROSSBAR, WC_BUTTONW, L"Crossbar"},
    {kHiddenButton, 0, 7, 7, 50, 14, IDC_SECOND_CROSSBAR, WC_BUTTONW, L"Second Crossbar"},
    {WS_VISIBLE, 0, 7, 23, 147, 8, kLabel, WC_STATICW, L"Video device:"},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, 7, 33, 147, 80, IDC_DEVICE_LIST, WC_COMBOBOXW,
     L""},
    {kCheck | WS_DISABLED, 0, 7, 51, 92, 10, IDC_RUN_ON_STARTUP, WC_BUTTONW, L"Run on Windows Startup"},
    {kCheck, 0, 7, 63, 92, 10, IDC_START_REDUCED, WC_BUTTONW, L"Start reduced"},
    {kCheck, 0, 7, 75, 92, 10, IDC_STOP_FT, WC_BUTTONW, L"Stop FT on minimize"},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 104, 84, 50, 14, IDC_SAVE, WC_BUTTONW, L"Save"},
};
const DLGTEMPLATE kProperties = {kDialog, 0, 0, 0, 161, 104, L"Dezodu properties", 8, kFont, kPropertiesItems,
                                 Count(kPropertiesItems)};

// The tab control reaches from 15 to 160, and Cancel ends at 110 + 50 = 160 too, so their right
// edges line up. Its 145 by 124 units have to hold the 140 by 110 pages defined below plus the
// strip of tabs.
const DLGITEMTEMPLATE kRegisterItems[] = {
    {WS_VISIBLE | WS_TABSTOP, 0, 15, 23, 145, 124, IDC_REGISTER_TABS, WC_TABCONTROLW, L""},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 56, 156, 50, 14, IDOK, WC_BUTTONW, L"OK"},
    {kButton, 0, 110, 156, 50, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
};
const DLGTEMPLATE kRegister = {kDialog, 0, 0, 0, 177, 187, L"Dezodu sign-up", 8, kFont, kRegisterItems,
                               Count(kRegisterItems)};

// A page row: a label and its control, a row every 14 units.
constexpr short Row(int i) { return static_cast<short>(8 + 14 * i); }
// Expands to two array elements, the label and then its control, which a function could not
// supply. Row 6, for example, puts the label at 8 + 14 * 6 = 92 and the control at 90; an edit box
// 12 high then ends at 102, inside the page's 110. For a combo box, `height` covers the dropped
// list as well.
#define ROW(i, label, style, id, cls, height)                                            \
    {WS_VISIBLE, 0, 6, Row(i), 58, 8, kLabel, WC_STATICW, label},                        \
    {                                                                                     \
        style, 0, 66, static_cast<short>(Row(i) - 2), 68, height, id, cls, L""           \
    }
// Seven rows make fourteen items. The Messenger list would reach 90 + 50 = 140, past the page's
// bottom, but the dropped part is a pop-up of its own and is not clipped by the page.
const DLGITEMTEMPLATE kPage1Items[] = {
    ROW(0, L"Username:", kEdit, IDC_REG_USER, WC_EDITW, 12),
    ROW(1, L"Password:", kEdit | ES_PASSWORD, IDC_REG_PASSWORD, WC_EDITW, 12),
    ROW(2, L"Repeat password:", kEdit | ES_PASSWORD, IDC_REG_REPEAT, WC_EDITW, 12),
    ROW(3, L"First Name:", kEdit, IDC_REG_FIRST_NAME, WC_EDITW, 12),
    ROW(4, L"Last Name:", kEdit, IDC_REG_LAST_NAME, WC_EDITW, 12),
    ROW(5, L"Email:", kEdit, IDC_REG_EMAIL, WC_EDITW, 12),
    ROW(6, L"Messenger:", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_HASSTRINGS, IDC_REG_MESSENGER,
        WC_COMBOBOXW, 50),
};
const DLGTEMPLATE kPage1 = {kPage, 0, 0, 0, 140, 110, L"", 8, kFont, kPage1Items, Count(kPage1Items)};

// CBS_DROPDOWN lets the user type a title that is not in the list, whereas the country can only be
// picked. CBS_SORT orders the titles by text, so an item's index need not be the order in which it
// was added.
const DLGITEMTEMPLATE kPage2Items[] = {
    ROW(0, L"Title:", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT | CBS_HASSTRINGS, IDC_REG_TITLE, WC_COMBOBOXW,
        50),
    ROW(1, L"Address:", kEdit, IDC_REG_ADDRESS, WC_EDITW, 12),
    ROW(2, L"City:", kEdit, IDC_REG_CITY, WC_EDITW, 12),
    ROW(3, L"Country:", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS, IDC_REG_COUNTRY,
        WC_COMBOBOXW, 80),
    ROW(4, L"Postcode:", kEdit, IDC_REG_POSTCODE, WC_EDITW, 12),
    ROW(5, L"Phone:", kEdit, IDC_REG_PHONE, WC_EDITW, 12),
    ROW(6, L"Company:", kEdit, IDC_REG_COMPANY, WC_EDITW, 12),
};
#undef ROW
// The same size as page 1, so either page fills the same area of the tab control.
const DLGTEMPLATE kPage2 = {kPage, 0, 0, 0, 140, 110, L"", 8, kFont, kPage2Items, Count(kPage2Items)};

// WS_GROUP on the AVI button starts a radio group, MP3 without it joins, and WS_GROUP on the
// "Audio device:" label ends it. Choosing one format clears the other only while both stay in this
// group. The path box is read-only: its text comes from code, not from typing.
const DLGITEMTEMPLATE kCaptureItems[] = {
    {WS_VISIBLE, 0, 7, 23, 120, 8, kLabel, WC_STATICW, L"Destination format:"},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 7, 34, 140, 10, IDC_CAPTURE_AVI, WC_BUTTONW,
     L"AVI (video and audio)"},
    {WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 7, 45, 140, 10, IDC_CAPTURE_MP3, WC_BUTTONW, L"MP3 (audio only)"},
    {WS_VISIBLE | WS_GROUP, 0, 7, 60, 120, 8, kLabel, WC_STATICW, L"Audio device:"},
    {WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, 7, 70, 221, 80, IDC_CAPTURE_DEVICE,
     WC_COMBOBOXW, L""},
    {WS_VISIBLE, 0, 7, 87, 120, 8, kLabel, WC_STATICW, L"Output filepath:"},
    {kEdit | ES_READONLY, 0, 7, 97, 197, 12, IDC_CAPTURE_PATH, WC_EDITW, L""},
    {kButton, 0, 208, 97, 20, 12, IDC_CAPTURE_CHOOSE, WC_BUTTONW, L"..."},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 124, 119, 50, 14, IDOK, WC_BUTTONW, L"Start"},
    {kButton, 0, 178, 119, 50, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
};
const DLGTEMPLATE kCapture = {kDialog, 0, 0, 0, 235, 140, L"Dezodu capture", 8, kFont, kCaptureItems,
                              Count(kCaptureItems)};

// The field rows are 16 units apart (42, 58, 74 for the labels). Start and Cancel span 24 to 132
// in a width of 156, which leaves 24 on either side.
const DLGITEMTEMPLATE kBroadcastItems[] = {
    {WS_VISIBLE, 0, 12, 26, 132, 8, kLabel, WC_STATICW, L"Login to Mogulus Studio:"},
    {WS_VISIBLE, 0, 12, 42, 40, 8, kLabel, WC_STATICW, L"Username:"},
    {kEdit, 0, 56, 40, 88, 12, IDC_BROADCAST_USER, WC_EDITW, L""},
    {WS_VISIBLE, 0, 12, 58, 40, 8, kLabel, WC_STATICW, L"Password:"},
    {kEdit | ES_PASSWORD, 0, 56, 56, 88, 12, IDC_BROADCAST_PASSWORD, WC_EDITW, L""},
    {WS_VISIBLE, 0, 12, 74, 40, 8, kLabel, WC_STATICW, L"Channel:"},
    {kEdit, 0, 56, 72, 88, 12, IDC_BROADCAST_CHANNEL, WC_EDITW, L""},
    {kCheck, 0, 12, 88, 132, 10, IDC_BROADCAST_REMEMBER, WC_BUTTONW, L"Remember the password (unsecure!)"},
    {WS_VISIBLE, 0, 12, 104, 132, 8, kLabel, WC_STATICW, L"Don't have account yet?"},
    {kButton, 0, 12, 114, 132, 14, IDC_BROADCAST_SIGNUP, WC_BUTTONW, L"Sign Up to Mogulus"},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 24, 136, 52, 14, IDOK, WC_BUTTONW, L"Start"},
    {kButton, 0, 80, 136, 52, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
};
// This dialog names its own font, so its units are measured from that face and a change of kFont
// does not touch it.
const DLGTEMPLATE kBroadcast = {kDialog, 0, 0, 0, 156, 157, L"Dezodu broadcast", 8, L"MS Sans Serif", kBroadcastItems,
                                Count(kBroadcastItems)};

// The main window: the tool lists are made in the rectangle of 1031; neither static shows.
const DLGITEMTEMPLATE kMainItems[] = {
    {0, 0, 19, 17, 220, 65, IDC_TOOL_AREA, WC_STATICW, L""},
    {0, 0, 255, 7, 23, 18, IDC_MAIN_IMAGE, WC_STATICW, L""},
};
// WS_VISIBLE shows this window as soon as it is created, unlike the templates built on kPopup.
// WS_CLIPCHILDREN keeps the window's own painting out of the areas of its child windows, which
// would otherwise flicker or be painted over.
const DLGTEMPLATE kMain = {WS_POPUP | WS_VISIBLE | WS_SYSMENU | WS_CLIPCHILDREN | DS_SETFONT, 0, 0, 0, 287, 96,
                           L"Dezodu", 8, kFont, kMainItems, Count(kMainItems)};

// The preview: the picture without video under where the video is drawn (the window places
// it exactly there). The text holds nothing: shown, it would be a bar of the dialog face on
// the header.
const DLGITEMTEMPLATE kPreviewItems[] = {
    {0, 0, 4, 4, 100, 8, kLabel, WC_STATICW, L""},
    {WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, 0, 28, 20, 203, 144, IDC_PREVIEW_PICTURE, WC_STATICW,
     MAKEINTRESOURCEW(IDB_NO_VIDEO)},
};
// Built on kPopup and not kDialog, so it is not centred by the dialog manager. SS_CENTERIMAGE on
// the picture keeps the control's size and centres the bitmap in it.
const DLGTEMPLATE kPreview = {kPopup, 0, 0, 0, 416, 248, L"Dezodu preview", 8, kFont, kPreviewItems,
                              Count(kPreviewItems)};

// The music library: the track list (placed and sized by the window) and the button that
// asks for the music folder, shown only while none is stored.
const DLGITEMTEMPLATE kLibraryItems[] = {
    {WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, 0, 16, 16, 210, 158,
     IDC_LIBRARY_LIST, WC_LISTVIEWW, L""},
    {WS_TABSTOP | BS_PUSHBUTTON, 0, 76, 84, 90, 14, IDC_LIBRARY_SET_FOLDER, WC_BUTTONW, L"Set your music folder..."},
};
// The folder button (76 to 166 across, 84 to 98 down) lies within the list's rectangle (16 to 226,
// 16 to 174), so the two are not meant to be used at the same time.
const DLGTEMPLATE kLibrary = {WS_POPUP | WS_CLIPCHILDREN | DS_SETFONT, 0, 0, 0, 243, 194, L"Dezodu library", 8,
                              kFont, kLibraryItems, Count(kLibraryItems)};

// Pairs each dialog id with the address of its template. The templates and their item arrays have
// static storage, so the addresses stay valid for the whole run.
const platform::DialogTable kDialogs{{IDD_MAIN, &kMain},           {IDD_LIBRARY, &kLibrary},           {IDD_PROPERTIES, &kProperties},
                                     {IDD_CAPTURE, &kCapture},       {IDD_PREVIEW, &kPreview},
                                     {IDD_REGISTER_PAGE1, &kPage1},  {IDD_REGISTER_PAGE2, &kPage2},
                                     {IDD_REGISTER, &kRegister},     {IDD_LOGIN, &kLogin},
                                     {IDD_BROADCAST, &kBroadcast}};

// The main window's tray menu; every item is always enabled.
const MENUITEMTEMPLATE kTrayItems[] = {
    {MF_STRING, ID_TRAY_MAXIMIZE, L"Maximize", nullptr, 0},
    {MF_STRING, ID_TRAY_MINIMIZE, L"Minimize", nullptr, 0},
    {MF_SEPARATOR, 0, L"", nullptr, 0},
    {MF_STRING, ID_TRAY_SHOW_VIDEO, L"Show Video", nullptr, 0},
    {MF_SEPARATOR, 0, L"", nullptr, 0},
    {MF_SEPARATOR, 0, L"", nullptr, 0},
    {MF_STRING, ID_TRAY_WIDGET, L"Get \"Vote for Me\" widget to your clipboard", nullptr, 0},
    {MF_STRING, ID_TRAY_GET_NEW_TOOLS, L"Get new Tools!", nullptr, 0},
    {MF_STRING, ID_TRAY_LIVE_USERS, L"Watch live Dezodu users", nullptr, 0},
    {MF_STRING, ID_TRAY_PROPERTIES, L"Properties", nullptr, 0},
    {MF_STRING, ID_TRAY_ABOUT, L"About", nullptr, 0},
    {MF_SEPARATOR, 0, L"", nullptr, 0},
    {MF_STRING, ID_TRAY_HELP, L"Help", nullptr, 0},
    {MF_STRING, ID_TRAY_QUIT, L"Quit", nullptr, 0},
};
// The 14 is written by hand and counts separators too; it must change with kTrayItems, because a
// smaller number cuts off the last items and a larger one reads past the array. The items hang
// under a single bar entry since a tray menu is shown as a pop-up, which is submenu 0 of this bar.
const MENUITEMTEMPLATE kTrayBar[] = {{MF_POPUP, 0, L"_POPUP_", kTrayItems, 14}};
const MENUTEMPLATE kTrayMenu = {kTrayBar, 1};
// The login dialog's tray icon: its one item ends the program.
const MENUITEMTEMPLATE kLoginTrayItems[] = {{MF_STRING, IDCANCEL, L"Exit", nullptr, 0}};
// The item carries IDCANCEL, the id of the login dialog's Exit button, so both send the same
// command id. The 1 is the hand-written item count.
const MENUITEMTEMPLATE kLoginTrayBar[] = {{MF_POPUP, 0, L"Tray", kLoginTrayItems, 1}};
const MENUTEMPLATE kLoginTrayMenu = {kLoginTrayBar, 1};
const platform::MenuTable kMenus{{static_cast<WORD>(IDR_TRAY_MENU), &kTrayMenu},
                                 {static_cast<WORD>(IDR_LOGIN_TRAY_MENU), &kLoginTrayMenu}};

}  // namespace
