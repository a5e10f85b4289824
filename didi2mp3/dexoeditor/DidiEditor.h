// The track editor's COM interfaces and identifiers, as its clients see them: the class
// ProxyEditor with IProxyEditor and the event interface _IProxyEditorEvents.
#pragma once

#include "platform/com/Dispatch.h"

inline constexpr GUID LIBID_DidiEditorLib = {
    0x93012872, 0xF45D, 0x4A6D, {0xA2, 0x57, 0x31, 0x4F, 0x23, 0x61, 0xAC, 0x95}};
inline constexpr CLSID CLSID_ProxyEditor = {
    0x277E35C2, 0x3F75, 0x4476, {0xAA, 0x95, 0x77, 0xEE, 0x24, 0x0D, 0x6C, 0x7E}};
inline constexpr IID IID_IProxyEditor = {
    0x1D4529D9, 0xAF4A, 0x4065, {0x86, 0xDF, 0x32, 0x28, 0xBE, 0x12, 0x8F, 0xFC}};
inline constexpr IID DIID__IProxyEditorEvents = {
    0xAD089096, 0x084D, 0x415A, {0x9B, 0x50, 0x41, 0x38, 0xFD, 0x9E, 0xAF, 0x31}};
inline constexpr GUID APPID_DidiEditor = {
    0x668F0B66, 0x32D8, 0x4AEC, {0x8A, 0x33, 0x02, 0x8D, 0x8F, 0xFF, 0xD3, 0x7B}};

// The type library's version and locale.
constexpr WORD kDidiEditorLibMajor = 1;
constexpr WORD kDidiEditorLibMinor = 0;
constexpr LCID kDidiEditorLibLocale = 0x409;

// Names in the class registration.
inline constexpr wchar_t kProxyEditorProgId[] = L"DidiEditor.ProxyEditor.1";
inline constexpr wchar_t kProxyEditorVersionIndependentProgId[] = L"DidiEditor.ProxyEditor";
inline constexpr wchar_t kProxyEditorDescription[] = L"ProxyEditor Class";

// IProxyEditor dispids.
constexpr DISPID DISPID_EDIT = 1;     // (BSTR mp3File, BSTR guid, BSTR xmlContent)
constexpr DISPID DISPID_ENDEDIT = 2;  // ()

// _IProxyEditorEvents dispids.
constexpr DISPID DISPID_ONEDITSTARTED = 1;   // (BSTR mp3File)
constexpr DISPID DISPID_ONEDITFINISHED = 2;  // (BSTR mp3File, BSTR xmlContent, short errorCode)
constexpr DISPID DISPID_ONEDITSAVED = 3;     // (BSTR mp3File, BSTR xmlContent)

// OnEditFinished's errorCode. Whenever it is not 0 the event carries no document, and the
// caller keeps the track's stored one.
constexpr short kEditOk = 0;
constexpr short kEditNoTrack = 1;     // the music file could not be opened
constexpr short kEditNotLoaded = 2;   // the window closed before the track had loaded
constexpr short kEditSaveFailed = 3;  // the document could not be written
constexpr short kEditBadDocument = 4; // the track's document could not be read; it stays as stored

struct IProxyEditor : public IDispatch {
    // Opens an editor window on `mp3File` with the track's identifier and its Didi document
    // (empty for a track never annotated). Always S_OK.
    virtual HRESULT STDMETHODCALLTYPE Edit(BSTR mp3File, BSTR guid, BSTR xmlContent) = 0;
    // Closes the editor window opened last; its OnEditFinished arrives before this returns.
    // Always S_OK.
    virtual HRESULT STDMETHODCALLTYPE EndEdit() = 0;

protected:
    ~IProxyEditor() = default;
};
