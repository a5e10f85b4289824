/*
 * Copies, compares and frees media type records whose format block and pUnk are owned by the
 * record. The free functions work on plain AM_MEDIA_TYPE records, and CMediaType builds its
 * constructors, assignment and destructor on them, so ownership follows the same rules in both.
 * Format blocks are allocated and freed with the COM task allocator throughout, which lets a
 * record pass between the two forms.
 */
#include "platform/dshow/MediaType.h"

#include <cstring>
#include <new>

#include "platform/com/TaskMem.h"

void FreeMediaType(AM_MEDIA_TYPE& mediaType) {
    // Both pointers are cleared once released, so a second call on the same record frees nothing.
    if (mediaType.cbFormat != 0 || mediaType.pbFormat != nullptr) {
        CoTaskMemFree(mediaType.pbFormat);
        mediaType.cbFormat = 0;
        mediaType.pbFormat = nullptr;
    }
    if (mediaType.pUnk != nullptr) {
        mediaType.pUnk->Release();
        mediaType.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* mediaType) {
    if (mediaType == nullptr) return;
    FreeMediaType(*mediaType);
    CoTaskMemFree(mediaType);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    if (target == nullptr || source == nullptr) return E_POINTER;
    *target = *source;
    // The plain assignment left `target` sharing the source's block and pUnk; from here the block
    // is copied or cleared and pUnk gets its own reference.
    if (source->cbFormat != 0 && source->pbFormat != nullptr) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (target->pbFormat == nullptr) {
            target->cbFormat = 0;
            // No reference was taken yet, so a later FreeMediaType on `target` would release one
            // that belongs to the source.
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    if (target->pUnk != nullptr) target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type == nullptr) return nullptr;
    // A null source also ends here, with E_POINTER, and so yields null.
    if (FAILED(CopyMediaType(type, source))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* mediaType) {
    // Longer blocks pass, since data may follow the header. The result points into the type's own
    // block and is valid only until that is freed or replaced.
    if (mediaType == nullptr || !IsEqualGUID(mediaType->formattype, FORMAT_VideoInfo) ||
        mediaType->pbFormat == nullptr || mediaType->cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mediaType->pbFormat);
}

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) {
    // The assignment below first frees what the record holds, so the pointers must be null by
    // then.
    InitMediaType();
    *this = other;
}

CMediaType::CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
    // Without this test a self-assignment would free the block it is about to copy.
    if (&other == this) return *this;
    FreeMediaType(*this);
    // A failed copy is not reported; the type ends up empty and IsValid returns false.
    if (FAILED(CopyMediaType(this, &other))) InitMediaType();
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) {
    return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

bool CMediaType::operator==(const CMediaType& other) const {
    // Sample size and the compression flag take no part. Lengths are compared before the bytes, so
    // memcmp stays within both blocks.
    return IsEqualGUID(majortype, other.majortype) && IsEqualGUID(subtype, other.subtype) &&
           IsEqualGUID(formattype, other.formattype) && cbFormat == other.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

void CMediaType::SetSampleSize(ULONG size) {
    // Size 0 means variable: lSampleSize keeps its old value, but GetSampleSize then returns 0.
    if (size == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (cbFormat == length && pbFormat != nullptr) {
        std::memset(pbFormat, 0, length);
        return pbFormat;
    }
    // The old block is freed only after the new one is obtained, so on failure the former format
    // stays.
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
    BYTE* block = AllocFormatBuffer(length);
    if (block == nullptr) return FALSE;
    if (length != 0) std::memcpy(block, format, length);
    return TRUE;
}

void CMediaType::ResetFormatBuffer() {
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType() {
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

bool CMediaType::IsPartiallySpecified() const {
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(subtype, GUID_NULL) ||
           IsEqualGUID(formattype, GUID_NULL) || pbFormat == nullptr;
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const {
    if (!IsEqualGUID(partial->majortype, GUID_NULL) && !IsEqualGUID(partial->majortype, majortype)) return false;
    if (!IsEqualGUID(partial->subtype, GUID_NULL) && !IsEqualGUID(partial->subtype, subtype)) return false;
    // The format bytes of `partial` count only when it names a format type; with a named type and
    // no bytes, any format block of that type fits.
    if (!IsEqualGUID(partial->formattype, GUID_NULL)) {
        if (!IsEqualGUID(partial->formattype, formattype)) return false;
        if (partial->cbFormat != 0 &&
            (partial->cbFormat != cbFormat || std::memcmp(partial->pbFormat, pbFormat, cbFormat) != 0))
            return false;
    }
    return true;
}

CMediaType MakeRgb24Type(LONG width, LONG height, REFERENCE_TIME frameTime) {
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB24);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetTemporalCompression(FALSE);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (info == nullptr) return CMediaType();
    info->AvgTimePerFrame = frameTime;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 24;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = DIBSIZE(info->bmiHeader);
    // For 640 x 480, biSizeImage is 1920 * 480 = 921600; a frame time of 400000 (25 frames a
    // second) gives 921600 * 8 * 25 = 184320000 bits a second. The product is formed in double
    // because it would overflow 32 bits, and a frame time of 0 or less gives 0.
    info->dwBitRate = frameTime > 0 ? static_cast<DWORD>(static_cast<double>(info->bmiHeader.biSizeImage) * 8.0 *
                                                         UNITS / static_cast<double>(frameTime))
                                    : 0;
    type.SetSampleSize(info->bmiHeader.biSizeImage);
    return type;
}
