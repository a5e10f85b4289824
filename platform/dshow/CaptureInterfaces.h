// Capture interfaces: the capture graph builder, stream configuration, pin properties and
// the camera's optional dialogs and controls.
#pragma once

#include "platform/dshow/GraphInterfaces.h"

struct ICaptureGraphBuilder2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder* graph) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder** graph) = 0;
    // Finds `iid` on the filter's pin of the category and major type (when a category is
    // given), on the filter, then on the filters upstream and downstream of it.
    virtual HRESULT STDMETHODCALLTYPE FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter,
                                                    REFIID iid, void** out) = 0;
    // Connects the source's free output pin of the category and major type (any when null)
    // through the intermediate filter (optional) to the sink (null: a new video renderer).
    virtual HRESULT STDMETHODCALLTYPE RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                                   IBaseFilter* intermediate, IBaseFilter* sink) = 0;
    // Finds the filter's pin of the direction, category and major type, skipping `index` matches.
    virtual HRESULT STDMETHODCALLTYPE FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                                              const GUID* type, BOOL unconnected, int index, IPin** pin) = 0;
};

struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

struct IAMStreamConfig : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* mediaType) = 0;
    // A new type (DeleteMediaType frees it).
    virtual HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** mediaType) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* caps) = 0;
};

struct IKsPropertySet : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Set(REFGUID propSet, DWORD id, LPVOID instanceData, DWORD instanceLength,
                                          LPVOID propertyData, DWORD dataLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(REFGUID propSet, DWORD id, LPVOID instanceData, DWORD instanceLength,
                                          LPVOID propertyData, DWORD dataLength, DWORD* returned) = 0;
    virtual HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propSet, DWORD id, DWORD* support) = 0;
};

enum VfwCaptureDialogs { VfwCaptureDialog_Source = 1, VfwCaptureDialog_Format = 2, VfwCaptureDialog_Display = 4 };

struct IAMVfwCaptureDialogs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE HasDialog(int dialog) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShowDialog(int dialog, HWND parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendDriverMessage(int dialog, int message, long data1, long data2) = 0;
};

struct IAMVideoCompression : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_KeyFrameRate(long rate) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_KeyFrameRate(long* rate) = 0;
};

struct IAMVideoProcAmp : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetRange(long property, long* min, long* max, long* step, long* defaultValue,
                                               long* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Set(long property, long value, long flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(long property, long* value, long* flags) = 0;
};

struct IAMCrossbar : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_PinCounts(long* outputCount, long* inputCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE Route(long outputPin, long inputPin) = 0;
};

struct IAMTVTuner : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Channel(long* channel, long* videoSubChannel, long* audioSubChannel) = 0;
};

struct CAUUID {
    ULONG cElems;
    GUID* pElems;  // CoTaskMemAlloc
};

struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) = 0;
};
