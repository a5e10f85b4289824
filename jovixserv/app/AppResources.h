// Resource ids of the main program's start-up dialogs (templates in DialogTemplates.cpp,
// artwork and strings in CMakeLists.txt).
#pragma once

#include "platform/kernel/WinTypes.h"

// Dialog templates.
constexpr UINT IDD_PROPERTIES = 102;
constexpr UINT IDD_CAPTURE = 104;
constexpr UINT IDD_BROADCAST = 105;
constexpr UINT IDD_REGISTER_PAGE1 = 180;
constexpr UINT IDD_REGISTER_PAGE2 = 181;
constexpr UINT IDD_REGISTER = 182;
constexpr UINT IDD_LOGIN = 190;
// The main window.
constexpr UINT IDD_MAIN = 179;
constexpr UINT IDD_PREVIEW = 192;
constexpr UINT IDD_LIBRARY = 193;

// Artwork: bitmap parts (key colour 0xFF00FF) and PNG layers.
constexpr WORD IDB_PROPERTIES = 188;
constexpr WORD IDB_REGISTER = 189;
constexpr WORD IDB_CAPTURE = 216;
constexpr WORD IDB_BROADCAST = 218;
constexpr WORD IDR_PNG_LOGIN = 236;
constexpr WORD IDR_PNG_BROADCAST = 239;
constexpr WORD IDR_PNG_PROPERTIES = 240;
constexpr WORD IDR_PNG_REGISTER = 241;
constexpr WORD IDR_PNG_CAPTURE = 242;
// The preview window: its shape and picture, the picture without video, and its buttons'
// strips (five frames each; the Minimize strip is the main window's too).
constexpr WORD IDB_PREVIEW = 193;
constexpr WORD IDR_PNG_PREVIEW = 238;
constexpr WORD IDB_NO_VIDEO = 202;
constexpr WORD IDB_PREVIEW_CLOSE = 145;
constexpr WORD IDB_MINIMIZE = 146;
constexpr WORD IDB_PREVIEW_MAXIMIZE = 219;

// Strings.
constexpr UINT IDS_LOGIN_TITLE = 206;            // "Zarvio login"
constexpr UINT IDS_LOGIN_TITLE_COUNTDOWN = 207;  // "[%d]Zarvio login..."
constexpr UINT IDS_LOGIN_OK = 208;               // "OK"
constexpr UINT IDS_LOGIN_OK_COUNTDOWN = 209;     // "[%d]OK"

// The main window's tray menu, the login dialog's, and the tray icons: no face found, a face
// found, and both with a peer link.
constexpr UINT IDR_TRAY_MENU = 197;
constexpr UINT IDR_LOGIN_TRAY_MENU = 198;
constexpr UINT IDI_TRAY = 204;
constexpr UINT IDI_FACE_FOUND = 205;
constexpr UINT IDI_LINK_FACE_FOUND = 196;
constexpr UINT IDI_LINK_FACE_LOST = 194;

// The main window's artwork: the frame's bitmap parts and PNG layers, the button strips.
constexpr WORD IDB_MAIN_TOP_LEFT = 221;
constexpr WORD IDB_MAIN_TOP = 225;
constexpr WORD IDB_MAIN_TOP_RIGHT = 222;
constexpr WORD IDB_MAIN_LEFT = 226;
constexpr WORD IDB_MAIN_RIGHT = 228;
constexpr WORD IDB_MAIN_BOTTOM_LEFT = 242;
constexpr WORD IDB_MAIN_BOTTOM = 227;
constexpr WORD IDB_MAIN_BOTTOM_RIGHT = 224;
constexpr WORD IDB_MAIN_MIDDLE = 229;
constexpr WORD IDR_PNG_MAIN_TOP_LEFT = 232;
constexpr WORD IDR_PNG_MAIN_TOP = 246;
constexpr WORD IDR_PNG_MAIN_TOP_RIGHT = 233;
constexpr WORD IDR_PNG_MAIN_LEFT = 244;
constexpr WORD IDR_PNG_MAIN_RIGHT = 245;
constexpr WORD IDR_PNG_MAIN_BOTTOM_RIGHT = 235;
constexpr WORD IDR_PNG_MAIN_BOTTOM_LEFT = 249;
constexpr WORD IDR_PNG_MAIN_BOTTOM = 247;
constexpr WORD IDR_PNG_MAIN_MIDDLE = 248;
constexpr WORD IDB_BUTTON_MINIMIZE = 146;
constexpr WORD IDB_BUTTON_STOP = 167;
constexpr WORD IDB_BUTTON_PLAY = 169;
constexpr WORD IDB_BUTTON_RECORD = 215;
constexpr WORD IDB_BUTTON_BROADCAST = 217;
constexpr UINT IDS_CAMERA_BUSY = 214;

// The main window's controls and commands.
constexpr int IDC_MAIN_MINIMIZE = 1011;
constexpr int IDC_MAIN_PLAY = 1012;
constexpr int IDC_MAIN_STOP = 1013;
constexpr int IDC_TOOL_AREA = 1031;
constexpr int IDC_MAIN_IMAGE = 1032;
constexpr int IDC_MAIN_RECORD = 1035;
constexpr int IDC_MAIN_BROADCAST = 1036;
constexpr UINT ID_TRAY_MINIMIZE = 32781;
constexpr UINT ID_TRAY_MAXIMIZE = 32782;
constexpr UINT ID_TRAY_PROPERTIES = 32783;
constexpr UINT ID_TRAY_ABOUT = 32784;
constexpr UINT ID_TRAY_QUIT = 32785;
constexpr UINT ID_TRAY_SHOW_VIDEO = 32786;
constexpr UINT ID_TRAY_GET_NEW_TOOLS = 32791;
constexpr UINT ID_TRAY_WIDGET = 32794;
constexpr UINT ID_TRAY_LIVE_USERS = 32797;
constexpr UINT ID_TRAY_HELP = 57670;

// Controls.
constexpr int IDC_DEVICE_LIST = 1000;
constexpr int IDC_SAVE = 1001;
constexpr int IDC_VFW_FORMAT = 1002;
constexpr int IDC_VFW_SOURCE = 1003;
constexpr int IDC_VFW_DISPLAY = 1004;
constexpr int IDC_CAPTURE_FILTER = 1005;
constexpr int IDC_CAPTURE_PIN = 1006;
constexpr int IDC_TV_TUNER = 1007;
constexpr int IDC_CROSSBAR = 1008;
constexpr int IDC_SECOND_CROSSBAR = 1009;
constexpr int IDC_RUN_ON_STARTUP = 1022;
constexpr int IDC_START_REDUCED = 1032;
constexpr int IDC_STOP_FT = 1033;

constexpr int IDC_LOGIN_USER = 1023;
constexpr int IDC_LOGIN_PASSWORD = 1024;
constexpr int IDC_REMEMBER = 1025;
constexpr int IDC_AUTOLOGIN = 1034;

constexpr int IDC_REGISTER_TABS = 1023;
constexpr int IDC_REG_USER = 1024;
constexpr int IDC_REG_PASSWORD = 1025;
constexpr int IDC_REG_REPEAT = 1027;
constexpr int IDC_REG_FIRST_NAME = 1028;
constexpr int IDC_REG_LAST_NAME = 1029;
constexpr int IDC_REG_EMAIL = 1031;
constexpr int IDC_REG_MESSENGER = 1012;
constexpr int IDC_REG_TITLE = 1013;
constexpr int IDC_REG_ADDRESS = 1014;
constexpr int IDC_REG_CITY = 1015;
constexpr int IDC_REG_COUNTRY = 1016;
constexpr int IDC_REG_POSTCODE = 1017;
constexpr int IDC_REG_PHONE = 1018;
constexpr int IDC_REG_COMPANY = 1019;

// The recording dialog.
constexpr int IDC_CAPTURE_CHOOSE = 1025;
constexpr int IDC_CAPTURE_MP3 = 1037;
constexpr int IDC_CAPTURE_AVI = 1038;
constexpr int IDC_CAPTURE_PATH = 1040;
constexpr int IDC_CAPTURE_DEVICE = 1043;
constexpr int IDC_BROADCAST_USER = 1024;
constexpr int IDC_BROADCAST_PASSWORD = 1025;
constexpr int IDC_BROADCAST_CHANNEL = 1026;
constexpr int IDC_BROADCAST_REMEMBER = 1034;
constexpr int IDC_BROADCAST_SIGNUP = 3;

// The preview window.
constexpr int IDC_PREVIEW_CLOSE = 1010;
constexpr int IDC_PREVIEW_MINIMIZE = 1011;
constexpr int IDC_PREVIEW_PICTURE = 1027;
constexpr int IDC_PREVIEW_MAXIMIZE = 1039;

// The music library window: its list, the folder button of the template, the two skinned
// buttons, and its artwork (the main window's frame pieces with a corner of its own, the
// buttons' strips and the four row images).
constexpr int IDC_LIBRARY_SET_FOLDER = 1025;
constexpr int IDC_LIBRARY_LIST = 1026;
constexpr int IDC_LIBRARY_BROWSE = 1041;
constexpr int IDC_LIBRARY_PUBLISH = 1042;
constexpr WORD IDB_LIBRARY_BOTTOM_LEFT = 223;
constexpr WORD IDR_PNG_LIBRARY_BOTTOM_LEFT = 234;
constexpr WORD IDB_LIBRARY_BROWSE = 230;
constexpr WORD IDB_LIBRARY_ROW_IMAGES = 231;
constexpr WORD IDB_LIBRARY_PUBLISH = 232;
