// CRecords: the library, a list of records, as IRecords; and its files (the library
// file and the per-track Didi files).
#pragma once

#include <vector>

#include "didi2mp3/razazaza/CPtr.h"
#include "didi2mp3/razazaza/ModuleCount.h"
#include "didi2mp3/razazaza/Record.h"
#include "outside/folderindexer/FolderIndexerInterfaces.h"

class CMusicBrainzService;

inline constexpr DispMember<IRecords> kRecordsMembers[] = {
    DispPropGet<&IRecords::get__NewEnum>(L"_NewEnum", DISPID_NEWENUM),
    DispPropGet<&IRecords::get_Item>(L"Item", 0),
    DispPropGet<&IRecords::get_Count>(L"Count", 1),
};

class CRecords final
    : public ComObject<ComInterface<IDispatchImpl<IRecords, kRecordsMembers>, IID_IRecords, IID_IDispatch>> {
public:
    // A new, empty collection with one reference for the caller.
    static HRESULT Create(CRecords** records);

    // An enumerator over the records of this moment, each a VT_DISPATCH.
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) override;
    HRESULT STDMETHODCALLTYPE get_Item(LONG index, IRecord** record) override;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;

    // Replaces the library by the content of the library file at `path`.
    //  - no file there: S_FALSE, the library is empty;
    //  - a file that cannot be read or parsed, has no "Path", or holds a malformed item:
    //    the failure; the items before a malformed one stay. The damaged file is set aside
    //    beside itself as "library.xml.damaged-YYYYMMDD-HHMMSS" (logged), so that later
    //    saves write a new library without losing a byte of the old one. Where it cannot
    //    be set aside (or memory ran short), saving is refused until a load succeeds;
    //  - something there that is not a file (a folder, a dangling link): E_ACCESSDENIED,
    //    and saving is refused until a load succeeds;
    //  - a "Path" that differs from `path` (a moved data folder): the items are loaded
    //    all the same, and the next save writes the new path;
    //  - an item whose music file is missing is kept, marked unavailable.
    HRESULT Load(const wchar_t* path);
    // Merges an indexing run: a result that matches a library record (same Title, Album,
    // Artist and Length, or else the same file) gives that record its file name; any
    // other is queued to `service` for its look-up. Saves nothing.
    HRESULT Merge(IFolderIndexerResults* results, CMusicBrainzService& service);
    // Appends `record` and makes it belong to this collection.
    HRESULT Add(CRecord* record);
    // Writes the track files and then the library file (replaced whole).
    HRESULT Save();

    const std::vector<CPtr<CRecord>>& Items() const { return m_records; }
    const CComBSTR& LibraryPath() const { return m_path; }

private:
    friend struct ComObjectMaker;  // made through Create
    CRecords() = default;
    ~CRecords();
    HRESULT LoadItems(const wchar_t* path);
    // After a failed load of the file at the library path: renames it aside, or refuses
    // every save until a load succeeds when that is not possible.
    void SetAsideDamagedLibrary(HRESULT loadFailure);

    razazaza::CModuleObject m_module;
    std::vector<CPtr<CRecord>> m_records;
    CComBSTR m_path;
    HRESULT m_loadFailure = S_OK;
};
