// Media type helpers and CMediaType, an AM_MEDIA_TYPE that owns its format block.
#pragma once

#include "platform/dshow/GraphInterfaces.h"

// Frees the format block and the held IUnknown of `mediaType` (not the record itself).
void FreeMediaType(AM_MEDIA_TYPE& mediaType);
// Frees a type made by CreateMediaType (or handed out by an enumerator or GetFormat).
void DeleteMediaType(AM_MEDIA_TYPE* mediaType);
// Deep copy into `target` (which holds nothing); E_OUTOFMEMORY when the block cannot be copied.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A new deep copy allocated with CoTaskMemAlloc; null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    CMediaType(const AM_MEDIA_TYPE& other);
    CMediaType(const CMediaType& other);
    CMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMediaType& operator=(const CMediaType& other);
    ~CMediaType();

    // Same major type, subtype, format type and format bytes.
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* type) { majortype = *type; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* type) { formattype = *type; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
    void SetSampleSize(ULONG size);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // A zeroed format block of `length` bytes; null when out of memory.
    BYTE* AllocFormatBuffer(ULONG length);
    BOOL SetFormat(const BYTE* format, ULONG length);
    void ResetFormatBuffer();
    void InitMediaType();
    bool IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }
    // Whether this type (complete) fits `partial`, whose null GUIDs match anything.
    bool MatchesPartial(const CMediaType* partial) const;
    bool IsPartiallySpecified() const;
};

// The VIDEOINFOHEADER of a FORMAT_VideoInfo type, or null when the type has none.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* mediaType);

// An RGB24 video type (FORMAT_VideoInfo) of the size and frame time; a positive height is bottom-up.
CMediaType MakeRgb24Type(LONG width, LONG height, REFERENCE_TIME frameTime);
