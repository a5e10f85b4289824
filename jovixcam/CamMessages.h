// The messages between the virtual camera and the main program's owner window (the
// top-level window titled "Doviv"), and the WM_COPYDATA records that a filter's hidden
// window takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/user/Messages.h"

// Owner window messages; wParam is always the sending filter's hidden window.
constexpr UINT WM_CAM_OPENED = WM_USER + 2;         // posted when a filter is made; lParam 0
constexpr UINT WM_CAM_CLOSED = WM_USER + 3;         // posted when a filter goes; lParam 0
constexpr UINT WM_CAM_SHOW_DIALOG = WM_USER + 4;    // sent; lParam one dialog bit
constexpr UINT WM_CAM_QUERY_DIALOGS = WM_USER + 5;  // sent; the result is the mask of dialog bits

inline constexpr wchar_t kCamOwnerTitle[] = L"Doviv";
inline constexpr wchar_t kCamReaderClass[] = L"JOVIXCAM_CLASS";
inline constexpr wchar_t kCamReaderTitle[] = L"JOVIXCAM_WINDOW";
// A program that reads the camera through PipeWire, announced by the PipeWire bridge: a
// hidden top-level window titled with the program's application name that holds, at window
// byte offset 0, its process id (0 when PipeWire does not know it).
inline constexpr wchar_t kCamConsumerClass[] = L"JOVIXCAM_PIPEWIRE_CONSUMER";
constexpr int kCamConsumerPidOffset = 0;
// The PipeWire bridge's program: its own reader of the camera is not a user of the camera.
inline constexpr wchar_t kCamBridgeProgram[] = L"dovivcam-pipewire";
inline constexpr wchar_t kCamMappingName[] = L"JOVIXCAM_SHARED_MEMORY_OBJECT_ZUVAZO_APP";
inline constexpr wchar_t kCamSettingsKey[] = L"Software\\DovivCam";

// Device dialog bits.
constexpr DWORD CAM_DIALOG_VFW_FORMAT = 1;
constexpr DWORD CAM_DIALOG_VFW_SOURCE = 2;
constexpr DWORD CAM_DIALOG_VFW_DISPLAY = 4;
constexpr DWORD CAM_DIALOG_CAPTURE_FILTER = 8;
constexpr DWORD CAM_DIALOG_CAPTURE_PIN = 16;
constexpr DWORD CAM_DIALOG_TV_TUNER = 64;
constexpr DWORD CAM_DIALOG_CROSSBAR = 128;
constexpr DWORD CAM_DIALOG_SECOND_CROSSBAR = 256;

// WM_COPYDATA kinds.
constexpr ULONG_PTR CAMDATA_FRAME_REF = 1;     // a CamFrameRefRecord
constexpr ULONG_PTR CAMDATA_FRAME_INLINE = 2;  // the frame's bytes
constexpr ULONG_PTR CAMDATA_FRAME_SIZE = 3;    // a CamFrameSizeRecord

struct CamFrameRefRecord {
    std::int64_t time;           // 100-ns units, on the header's clock
    std::uint32_t frameAddress;  // offset in the sender's frame arena
    std::int32_t frameLength;
    std::uint32_t processId;     // the sender
    std::uint32_t padding;       // the record's 8-byte alignment
};
static_assert(sizeof(CamFrameRefRecord) == 24);
static_assert(offsetof(CamFrameRefRecord, frameAddress) == 8);
static_assert(offsetof(CamFrameRefRecord, processId) == 16);

struct CamFrameSizeRecord {
    std::int32_t width;
    std::int32_t height;
};
static_assert(sizeof(CamFrameSizeRecord) == 8);
