// The music library server's COM interfaces and identifiers, as its clients see them:
// the class Engine with IEngine and the event interface _IEngineEvents, the collection
// IRecords and the record IRecord.
#pragma once

#include "platform/com/Dispatch.h"

// These identifiers are a binary contract with clients and registrations; a changed value makes
// the server unreachable for those that hold the old one.
inline constexpr GUID LIBID_RazazazaLib = {
    0xCF3BA574, 0x0934, 0x483B, {0xB3, 0x41, 0x7A, 0x27, 0xC7, 0x94, 0x6A, 0xBA}};
inline constexpr CLSID CLSID_Engine = {
    0x865A19A7, 0x09FA, 0x4438, {0xBA, 0xFB, 0x29, 0x29, 0x05, 0x5D, 0xA9, 0xC5}};
inline constexpr IID IID_IEngine = {0x4BEAE101, 0x1F7D, 0x42F7, {0xB4, 0x62, 0x3C, 0x3B, 0x72, 0xE8, 0x41, 0x5B}};
inline constexpr IID IID_IRecords = {0x1E19127B, 0x21C2, 0x46FD, {0x9C, 0x98, 0x44, 0x56, 0xC4, 0x74, 0x1F, 0x1C}};
inline constexpr IID IID_IRecord = {0xC93E2DC9, 0x4BF4, 0x4962, {0xA9, 0xA3, 0xDC, 0x96, 0x48, 0x84, 0xCA, 0x14}};
// Names a dispinterface: sinks receive the events through IDispatch::Invoke with the dispids
// below.
inline constexpr IID DIID__IEngineEvents = {
    0x33C5C16A, 0x784C, 0x4FE0, {0xA5, 0xF9, 0x65, 0x73, 0xC2, 0x69, 0xFF, 0x74}};
inline constexpr GUID APPID_Razazaza = {
    0xAC7484AE, 0x13D4, 0x41D0, {0x8C, 0x87, 0xB6, 0x99, 0xF5, 0x27, 0x9F, 0x3E}};

// _IEngineEvents dispids.
constexpr DISPID DISPID_ONLIBRARYUPDATED = 1;  // ()
constexpr DISPID DISPID_ONRECORDADDED = 2;     // (IDispatch* record)
constexpr DISPID DISPID_ONLOADFINISHED = 3;    // ()

// The order of the methods fixes the vtable layout, so moving or inserting one breaks compiled
// clients. A new method also needs an entry in kRecordMembers and an override in CRecordProxy.
struct IRecord : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_ID(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Title(BSTR* value) = 0;
    // In whole seconds.
    virtual HRESULT STDMETHODCALLTYPE get_Length(LONG* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Album(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Artist(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FileName(BSTR* value) = 0;
    // For a record in a collection this also writes the library to disk, so it can fail with a
    // file error.
    virtual HRESULT STDMETHODCALLTYPE put_Didi(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Didi(BSTR* value) = 0;
    // Changes memory only; the value reaches the file with the next save of the library.
    virtual HRESULT STDMETHODCALLTYPE put_DidiServerID(LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DidiServerID(LONG* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Registered(VARIANT_BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Registered(VARIANT_BOOL* value) = 0;

protected:
    // Protected, so that clients cannot delete through the interface and must call Release.
    ~IRecord() = default;
};

struct IRecords : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) = 0;
    // The index counts from 0, and the record comes with a reference that the caller releases.
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IRecord** record) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;

protected:
    ~IRecords() = default;
};

// Bound by the same layout rule as IRecord, with kEngineMembers and CEngineProxy to keep in step.
struct IEngine : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE put_IndexFolder(BSTR folder) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IndexFolder(BSTR* folder) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LibraryFilePath(BSTR path) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LibraryFilePath(BSTR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Records(IRecords** records) = 0;

protected:
    ~IEngine() = default;
};
