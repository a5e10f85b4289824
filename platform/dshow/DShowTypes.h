// Basic media graph types: times, states, pin and filter records, media types and the
// video format blocks.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/gdi/GdiTypes.h"  // BITMAPINFOHEADER, BI_RGB
#include "platform/user/WinDef.h"

// Times of the media graph, in 100-ns units.
using REFERENCE_TIME = LONGLONG;
using REFTIME = double;
constexpr REFERENCE_TIME UNITS = 10000000;
constexpr REFERENCE_TIME MILLISECONDS = 10000;
constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFF;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

struct IBaseFilter;
struct IFilterGraph;

struct PIN_INFO {
    IBaseFilter* pFilter;  // carries a reference
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // carries a reference
};

struct ALLOCATOR_PROPERTIES {
    long cBuffers;
    long cbBuffer;
    long cbAlign;
    long cbPrefix;
};

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;  // allocated with CoTaskMemAlloc
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

// VIDEOINFOHEADER followed by room for a palette or colour masks.
struct VIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    BYTE bmiColors[1040];
};
static_assert(sizeof(VIDEOINFO) == 1128);

// Bytes of one row of a bitmap: rounded up to a multiple of 4.
constexpr LONG WIDTHBYTES(LONG bits) { return ((bits + 31) & ~31) / 8; }
constexpr DWORD DIBSIZE(const BITMAPINFOHEADER& bi) {
    return static_cast<DWORD>(WIDTHBYTES(bi.biWidth * bi.biBitCount)) *
           static_cast<DWORD>(bi.biHeight < 0 ? -bi.biHeight : bi.biHeight);
}
