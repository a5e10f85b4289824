// Resource ids of the virtual camera's property pages: their dialog templates, their
// title strings (strings.txt) and their buttons.
#pragma once

constexpr int IDD_CAM_FILTER_PAGE = 101;
constexpr int IDS_CAM_FILTER_PAGE_TITLE = 102;
constexpr int IDD_CAM_PIN_PAGE = 103;
constexpr int IDS_CAM_PIN_PAGE_TITLE = 103;

constexpr int IDC_CAM_VFW_SOURCE = 1001;
constexpr int IDC_CAM_VFW_DISPLAY = 1002;
constexpr int IDC_CAM_CAPTURE_FILTER = 1003;
constexpr int IDC_CAM_TV_TUNER = 1004;
constexpr int IDC_CAM_CROSSBAR = 1005;
constexpr int IDC_CAM_SECOND_CROSSBAR = 1006;
constexpr int IDC_CAM_VFW_FORMAT = 1007;
constexpr int IDC_CAM_CAPTURE_PIN = 1008;
