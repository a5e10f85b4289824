/*
 * Keeps the library's records in memory and in an XML file, with each track's Didi text in a file
 * of its own. Load replaces the collection from a path, which Save then writes to. Merge compares
 * the indexer's results with the collection: known tracks get their current file name, unknown
 * ones go to the look-up worker and join the collection only when Add is called. A load failure
 * that leaves an unread file in place is remembered in m_loadFailure and blocks Save until another
 * Load.
 */
#include "didi2mp3/razazaza/Records.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <cstdio>
#include <filesystem>
#include <new>
#include <unordered_map>

#include "DidiRes/Common/XmlDocument.h"
#include "didi2mp3/razazaza/DamagedFile.h"
#include "didi2mp3/razazaza/MusicBrainzService.h"
#include "didi2mp3/razazaza/TrackFile.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComEnumSnapshot.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"

namespace {

// False as well for folders and for paths that cannot be examined; the error_code overload keeps
// the check from throwing.
bool FileExists(const CComBSTR& path) {
    if (path.Length() == 0) return false;
    std::error_code error;
    return std::filesystem::is_regular_file(platform::WideToUtf8(path.View()), error);
}

// The field is replaced only after a successful read.
HRESULT ReadText(CXmlDocumentReader& reader, IXMLDOMElement* item, const wchar_t* name, CComBSTR& field) {
    std::wstring text;
    const HRESULT hr = reader.GetAttribute(item, name, &text);
    if (FAILED(hr)) return TRACE_POINT().Check(hr);
    field = CComBSTR(std::wstring_view(text));
    return S_OK;
}

// The attribute names must match those that Save writes. The first failure ends the read and
// leaves the record partly filled, so the caller drops it.
HRESULT ReadItem(CXmlDocumentReader& reader, IXMLDOMElement* item, CRecordInfo& info) {
    HRESULT hr;
    std::int32_t number = 0;
    bool flag = false;
    if (FAILED(hr = ReadText(reader, item, L"ID", info.ID))) return hr;
    if (FAILED(hr = ReadText(reader, item, L"Title", info.Title))) return hr;
    if (FAILED(hr = ReadText(reader, item, L"Album", info.Album))) return hr;
    if (FAILED(hr = ReadText(reader, item, L"Artist", info.Artist))) return hr;
    if (FAILED(hr = TRACE_POINT().Check(reader.GetAttribute(item, L"Length", &number)))) return hr;
    info.Length = number;
    if (FAILED(hr = ReadText(reader, item, L"FileName", info.FileName))) return hr;
    if (FAILED(hr = TRACE_POINT().Check(reader.GetAttribute(item, L"DidiServerID", &number)))) return hr;
    info.DidiServerID = number;
    if (FAILED(hr = TRACE_POINT().Check(reader.GetAttribute(item, L"Registered", &flag)))) return hr;
    info.Registered = flag;
    return S_OK;
}

// Records match when their Title, Album and Artist are equal (case-sensitive; null equals
// empty) and so is their Length.
std::wstring TagKey(const CRecordInfo& info) {
    std::wstring key;
    // The extra 16 hold three separators and the longest number, "-2147483648" with 11 characters.
    key.reserve(info.Title.Length() + info.Album.Length() + info.Artist.Length() + 16);
    // The zero characters keep the fields apart: title "AB" with album "C" must not equal title
    // "A" with album "BC".
    key.append(info.Title.View()).push_back(L'\0');
    key.append(info.Album.View()).push_back(L'\0');
    key.append(info.Artist.View()).push_back(L'\0');
    key.append(std::to_wstring(info.Length));
    return key;
}

// The length is part of the key, so another recording stored under an old file name is not taken
// for the old track.
std::wstring FileKey(const CRecordInfo& info) {
    std::wstring key(info.FileName.View());
    key.push_back(L'\0');
    key.append(std::to_wstring(info.Length));
    return key;
}

// Each VARIANT holds a reference of its own to the record, which VariantClear releases.
struct DispatchCopy {
    static HRESULT Copy(VARIANT* dest, const CPtr<CRecord>& source) {
        VariantInit(dest);
        dest->vt = VT_DISPATCH;
        dest->pdispVal = static_cast<IRecord*>(source.p);
        source->AddRef();
        return S_OK;
    }
    static void Destroy(VARIANT* item) { VariantClear(item); }
};
using CRecordEnum = CComEnumSnapshot<IEnumVARIANT, IID_IEnumVARIANT, VARIANT, CPtr<CRecord>, DispatchCopy>;

}  // namespace

HRESULT CRecords::Create(CRecords** records) {
    if (records == nullptr) return TRACE_POINT().Check(E_POINTER);
    *records = MakeComObject<CRecords>().Detach();
    return *records ? S_OK : TRACE_POINT().Check(E_OUTOFMEMORY);
}

CRecords::~CRecords() {
    // Keeps changes that do not save by themselves, such as DidiServerID. Without a path there is
    // nowhere to save.
    if (m_path.Length() != 0) TRACE_POINT().Check(Save());
    // Clients may hold records longer than the collection lives. The owner pointer is not counted,
    // so it must be cleared or a later put_Didi would call Save on a destroyed object.
    for (const auto& record : m_records) record->SetOwner(nullptr);
}

HRESULT CRecords::get__NewEnum(IUnknown** enumerator) {
    if (enumerator == nullptr) return TRACE_POINT().Check(E_POINTER);
    *enumerator = nullptr;
    IEnumVARIANT* made = nullptr;
    HRESULT hr;
    try {
        // The enumerator is made by a call that may allocate; a bad_alloc becomes an error code,
        // since exceptions must not reach a COM client.
        hr = CRecordEnum::Create(m_records, static_cast<IRecords*>(this), &made);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return TRACE_POINT().Check(hr);
    *enumerator = made;
    return S_OK;
}

HRESULT CRecords::get_Item(LONG index, IRecord** record) {
    if (record == nullptr) return TRACE_POINT().Check(E_POINTER);
    *record = nullptr;
    // With 3 records the indexes 0 to 2 are valid; -1 and 3 fail and leave the out pointer null.
    if (index < 0 || static_cast<size_t>(index) >= m_records.size()) return TRACE_POINT().Check(E_INVALIDARG);
    *record = m_records[static_cast<size_t>(index)];
    (*record)->AddRef();
    return S_OK;
}

HRESULT CRecords::get_Count(LONG* count) {
    if (count == nullptr) return TRACE_POINT().Check(E_POINTER);
    *count = static_cast<LONG>(m_records.size());
    return S_OK;
}

HRESULT CRecords::Load(const wchar_t* path) {
    // Records of the previous library may live on with clients; they must no longer save through
    // this collection.
    for (const auto& record : m_records) record->SetOwner(nullptr);
    m_records.clear();
    // Each load starts afresh: a failure of the previous one no longer blocks Save.
    m_loadFailure = S_OK;
    try {
        m_path = path;
    } catch (const std::bad_alloc&) {
        // With an empty path Save refuses to write, and so does the destructor.
        m_path.Empty();
        return TRACE_POINT().Check(E_OUTOFMEMORY);
    }
    if (!FileExists(m_path)) {
        std::error_code error;
        // Something is there that is no file (a folder, a dangling link): never save over it.
        if (m_path.Length() != 0 &&
            std::filesystem::symlink_status(platform::WideToUtf8(m_path.View()), error).type() !=
                std::filesystem::file_type::not_found)
            m_loadFailure = TRACE_POINT().Check(E_ACCESSDENIED);
        // S_FALSE means there is no library file yet. The path is kept, so the first Save creates
        // it.
        return SUCCEEDED(m_loadFailure) ? S_FALSE : m_loadFailure;
    }
    const HRESULT hr = LoadItems(path);
    if (FAILED(hr)) SetAsideDamagedLibrary(hr);
    return hr;
}

// Decides whether Save may write to the path after a failed load: yes once the damaged file has
// been moved away, no while it is still there.
void CRecords::SetAsideDamagedLibrary(HRESULT loadFailure) {
    // Short of memory, the file may well be sound: keep it, and keep it from being saved over.
    if (loadFailure == E_OUTOFMEMORY) {
        m_loadFailure = loadFailure;
        return;
    }
    const std::wstring library(m_path.View());
    std::filesystem::path setAside;
    const HRESULT hr =
        razazaza::SetAsideDamagedFile(platform::WideToUtf8(library), std::chrono::system_clock::now(), setAside);
    if (FAILED(hr)) {
        // It stays where it is, and nothing is saved over it.
        m_loadFailure = LogError(TRACE_POINT(), hr,
                                 L"The library file \"%ls\" does not load and cannot be set aside; "
                                 L"the library is not saved until it loads",
                                 library.c_str());
        return;
    }
    // The load's failure is logged where it happened; this line says what became of the file.
    const std::wstring text = L"The library file \"" + library + L"\" does not load and was set aside as \"" +
                              platform::Utf8ToWide(setAside.string()) + L"\"; a new library is started";
    // m_loadFailure stays S_OK on this way out, so the next Save creates a new file at the old
    // path.
    TRACE_POINT().Log(loadFailure, text.c_str());
}

// Reads the items in file order, which becomes the order of the collection. The first item that
// fails ends the load with its error.
HRESULT CRecords::LoadItems(const wchar_t* path) {
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    HRESULT hr = TRACE_POINT().Check(reader.LoadFile(path, &root));
    if (FAILED(hr)) return hr;
    std::wstring storedPath;
    hr = reader.GetAttribute(root, L"Path", &storedPath);
    if (FAILED(hr)) return TRACE_POINT().Check(hr);
    CComPtr<IXMLDOMNodeList> items;
    hr = TRACE_POINT().Check(root->selectNodes(L"Item", &items));
    if (FAILED(hr)) return hr;
    LONG count = 0;
    hr = TRACE_POINT().Check(items->get_length(&count));
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        hr = TRACE_POINT().Check(items->get_item(i, &node));
        if (FAILED(hr)) return hr;
        CComPtr<IXMLDOMElement> item;
        hr = TRACE_POINT().Check(XmlQuery(node.p, &item.p));
        if (FAILED(hr)) return hr;
        CPtr<CRecord> record;
        hr = CRecord::Create(&record);
        if (FAILED(hr)) return hr;
        try {
            // The texts are built with allocating string types, so a shortage of memory arrives as
            // an exception here.
            hr = ReadItem(reader, item, record->Info());
        } catch (const std::bad_alloc&) {
            hr = TRACE_POINT().Check(E_OUTOFMEMORY);
        }
        if (FAILED(hr)) return hr;
        // The Didi text is no attribute of the item; it is found through the library's path and
        // the track's ID. Without a readable track file it stays empty and the load goes on.
        const std::filesystem::path trackFile = razazaza::TrackFilePath(m_path.View(), record->Info().ID.View());
        std::wstring didi;
        if (!trackFile.empty() && razazaza::ReadTrackFile(trackFile, &didi))
            record->Info().Didi = CComBSTR(std::wstring_view(didi));
        // A track whose file is missing is kept and only marked, so that its Didi data survives
        // until Merge finds the file again.
        record->SetAvailable(FileExists(record->Info().FileName));
        record->SetOwner(this);
        m_records.push_back(record);
    }
    return S_OK;
}

// Matches every indexed file against the collection as it stood at the start. New tracks are not
// entered in the maps, so two new files with equal tags are both sent to the look-up.
HRESULT CRecords::Merge(IFolderIndexerResults* results, CMusicBrainzService& service) {
    if (results == nullptr) return TRACE_POINT().Check(E_POINTER);
    LONG count = 0;
    HRESULT hr = TRACE_POINT().Check(results->Count(&count));
    if (FAILED(hr)) return hr;
    // The first library record for each key, as a search in library order would find it.
    std::unordered_map<std::wstring, CRecord*> byTags;
    // The maps hold uncounted pointers; they stay valid because m_records keeps its references and
    // is not changed during the merge.
    std::unordered_map<std::wstring, CRecord*> byFile;
    try {
        byTags.reserve(m_records.size());
        byFile.reserve(m_records.size());
        for (const auto& known : m_records) {
            // emplace leaves an existing key alone, which is what makes the first record win among
            // duplicates.
            byTags.emplace(TagKey(known->Info()), known.p);
            byFile.emplace(FileKey(known->Info()), known.p);
        }
    } catch (const std::bad_alloc&) {
        return TRACE_POINT().Check(E_OUTOFMEMORY);
    }
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IFolderIndexerItem> item;
        hr = TRACE_POINT().Check(results->Item(i, &item));
        // An error stops the merge here; items handled earlier stay updated or queued.
        if (FAILED(hr)) return hr;
        if (!item) return TRACE_POINT().Check(E_POINTER);
        CPtr<CRecord> record;
        hr = CRecord::Create(&record);
        if (FAILED(hr)) return hr;
        CRecordInfo& info = record->Info();
        if (FAILED(hr = TRACE_POINT().Check(item->FileName(&info.FileName)))) return hr;
        if (FAILED(hr = TRACE_POINT().Check(item->Title(&info.Title)))) return hr;
        if (FAILED(hr = TRACE_POINT().Check(item->Album(&info.Album)))) return hr;
        if (FAILED(hr = TRACE_POINT().Check(item->Artist(&info.Artist)))) return hr;
        if (FAILED(hr = TRACE_POINT().Check(item->Length(&info.Length)))) return hr;

        CRecord* match = nullptr;
        // Tags are tried first, so a moved or renamed file is recognized: the same title, album,
        // artist and length under a new path finds the old record.
        if (const auto found = byTags.find(TagKey(info)); found != byTags.end()) {
            match = found->second;
        } else if (const auto sameFile = byFile.find(FileKey(info)); sameFile != byFile.end()) {
            // A track without tags was stored with the artist and title guessed from its
            // name: it is still the same track when its file is.
            match = sameFile->second;
        }
        if (match != nullptr) {
            // For a file moved from "a\x.mp3" to "b\x.mp3" the record now names the second path
            // and keeps its ID and Didi data.
            match->Info().FileName = info.FileName;
            match->SetAvailable(true);
        } else {
            // S_FALSE is normal here: the folder was indexed again while this file was still with
            // the worker.
            service.Push(record);
        }
    }
    return S_OK;
}

// Neither saves nor looks for duplicates; both are up to the caller.
HRESULT CRecords::Add(CRecord* record) {
    if (record == nullptr) return TRACE_POINT().Check(E_POINTER);
    try {
        m_records.emplace_back(record);
    } catch (const std::bad_alloc&) {
        return TRACE_POINT().Check(E_OUTOFMEMORY);
    }
    // Set only once the record is in the list, so a failed Add leaves its owner as it was.
    record->SetOwner(this);
    return S_OK;
}

// Builds the whole document in memory first, so a failure up to that point leaves the library file
// untouched.
HRESULT CRecords::Save() {
    if (m_path.Length() == 0) return TRACE_POINT().Check(E_UNEXPECTED);
    // The file at the path could not be read or moved away; writing now would destroy it.
    if (FAILED(m_loadFailure)) return TRACE_POINT().Check(m_loadFailure);
    CXmlDocumentWriter writer;
    CComPtr<IXMLDOMDocument2> document;
    HRESULT hr = writer.CreateDocument(&document);
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMElement> root;
    if (FAILED(hr = writer.CreateElement(nullptr, L"Library", &root))) return hr;
    if (FAILED(hr = writer.SetAttribute(root, L"Path", m_path.m_str))) return hr;
    for (const auto& record : m_records) {
        const CRecordInfo& info = record->Info();
        CComPtr<IXMLDOMElement> item;
        if (FAILED(hr = writer.CreateElement(nullptr, L"Item", &item))) return hr;
        if (FAILED(hr = writer.SetAttribute(item, L"ID", info.ID.m_str))) return hr;
        if (FAILED(hr = writer.SetAttribute(item, L"Title", info.Title.m_str))) return hr;
        if (FAILED(hr = writer.SetAttribute(item, L"Album", info.Album.m_str))) return hr;
        if (FAILED(hr = writer.SetAttribute(item, L"Artist", info.Artist.m_str))) return hr;
        if (FAILED(hr = writer.SetAttribute(item, L"Length", static_cast<std::int32_t>(info.Length)))) return hr;
        if (FAILED(hr = writer.SetAttribute(item, L"FileName", info.FileName.m_str))) return hr;
        if (FAILED(hr = writer.SetAttribute(item, L"DidiServerID", static_cast<std::int32_t>(info.DidiServerID))))
            return hr;
        if (FAILED(hr = writer.SetAttribute(item, L"Registered", info.Registered))) return hr;
        // Track files are written on the way, before the library file itself is replaced.
        if (info.Didi.Length() != 0) {
            const std::filesystem::path trackFile = razazaza::TrackFilePath(m_path.View(), info.ID.View());
            if (!trackFile.empty()) razazaza::WriteTrackFile(trackFile, info.Didi.View());
        }
        if (FAILED(hr = TRACE_POINT().Check(root->appendChild(item, nullptr)))) return hr;
    }
    if (FAILED(hr = TRACE_POINT().Check(document->putref_documentElement(root)))) return hr;

    const std::filesystem::path target(platform::WideToUtf8(m_path.View()));
    // The temporary file lies beside the target, so the rename stays within one file system and
    // replaces the old library in a single step.
    const std::filesystem::path temporary = razazaza::TemporaryPathBeside(target);
    hr = TRACE_POINT().Check(document->save(platform::Utf8ToWide(temporary.string()).c_str()));
    // rename runs only after a complete save; its errno is turned into an HRESULT before another
    // call can change it.
    if (SUCCEEDED(hr) && std::rename(temporary.c_str(), target.c_str()) != 0)
        hr = TRACE_POINT().Check(HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(errno)));
    // After a failure the previous library file is still in place, and only the temporary one is
    // removed.
    if (FAILED(hr)) ::unlink(temporary.c_str());
    return hr;
}
