// The folder indexer's COM class and interfaces: it walks a music folder on a worker
// thread and reads the tags of the music files it finds.
#pragma once

#include "platform/com/Dispatch.h"

inline constexpr CLSID CLSID_FolderIndexer = {
    0x1CCFD671, 0x7C58, 0x4659, {0x91, 0xE2, 0x39, 0x33, 0xE7, 0x0B, 0x61, 0x7A}};
inline constexpr IID IID_IFolderIndexer = {
    0x55F25560, 0xEEAA, 0x4A92, {0xB1, 0xCF, 0x17, 0x91, 0x59, 0xFE, 0x63, 0x4F}};
inline constexpr IID DIID__IFolderIndexerEvents = {
    0x9F2C4D41, 0xB5E7, 0x499D, {0xB5, 0x54, 0xA8, 0x02, 0xE3, 0x91, 0xF6, 0x89}};
// Identifiers of our own for the two result interfaces.
inline constexpr IID IID_IFolderIndexerResults = {
    0x3B1F6E20, 0x52C4, 0x4D0B, {0x9E, 0x61, 0x2A, 0x7C, 0x84, 0x10, 0xD5, 0x31}};
inline constexpr IID IID_IFolderIndexerItem = {
    0x3B1F6E21, 0x52C4, 0x4D0B, {0x9E, 0x61, 0x2A, 0x7C, 0x84, 0x10, 0xD5, 0x31}};

// Event dispids of _IFolderIndexerEvents.
constexpr DISPID DISPID_FOLDERINDEXER_FILE = 1;      // (BSTR) a file is being read
constexpr DISPID DISPID_FOLDERINDEXER_PROGRESS = 2;  // (short) percent done
constexpr DISPID DISPID_FOLDERINDEXER_DONE = 3;      // () indexing has finished
constexpr DISPID DISPID_FOLDERINDEXER_COUNT = 4;     // (long) files found so far

struct IFolderIndexerItem : public IDispatch {
    // The music file's full path.
    virtual HRESULT STDMETHODCALLTYPE FileName(BSTR* value) = 0;
    // Whole seconds.
    virtual HRESULT STDMETHODCALLTYPE Length(LONG* value) = 0;
    // Tags; empty when the file has none.
    virtual HRESULT STDMETHODCALLTYPE Title(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Album(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Artist(BSTR* value) = 0;

protected:
    ~IFolderIndexerItem() = default;
};

struct IFolderIndexerResults : public IDispatch {
    // 0-based; E_INVALIDARG outside 0 .. Count - 1.
    virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IFolderIndexerItem** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE Count(LONG* count) = 0;

protected:
    ~IFolderIndexerResults() = default;
};

struct IFolderIndexer : public IDispatch {
    // Begins indexing `folder` and returns at once; event 3 follows when done.
    virtual HRESULT STDMETHODCALLTYPE Start(BSTR folder) = 0;
    // Stops a run in progress and forgets its results.
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    // The music files found by the last finished run.
    virtual HRESULT STDMETHODCALLTYPE GetResults(IFolderIndexerResults** results) = 0;

protected:
    ~IFolderIndexer() = default;
};
