// Helpers for the library tests: records made from fields, library files written as text.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "didi2mp3/razazaza/CPtr.h"
#include "didi2mp3/razazaza/Record.h"
#include "didi2mp3/razazaza/Records.h"
#include "platform/kernel/Text.h"
#include "testing/TempDir.h"

namespace testing_support {

// Both have the form of a UUID, which the library tests need: an id ending in other text gets no
// track folder.
inline constexpr const wchar_t* kUuid1 = L"0c2a6b9e-1f4c-4a55-9a10-3f0e5b7d2c11";
inline constexpr const wchar_t* kUuid2 = L"8e3d0f77-5b2a-4c1e-b3a8-7d6c5e4f3a21";

inline std::wstring TrackId(const wchar_t* uuid) { return std::wstring(L"http://musicbrainz.org/track/") + uuid; }

// Sets the fields a test usually needs. The Didi text, the server id and the registered flag stay
// as Create made them; a test sets those through Info().
inline CPtr<CRecord> MakeRecord(const std::wstring& id, const std::wstring& title, const std::wstring& album,
                                const std::wstring& artist, LONG length, const std::wstring& file) {
    CPtr<CRecord> record;
    CRecord::Create(&record);
    CRecordInfo& info = record->Info();
    info.ID = CComBSTR(std::wstring_view(id));
    info.Title = CComBSTR(std::wstring_view(title));
    info.Album = CComBSTR(std::wstring_view(album));
    info.Artist = CComBSTR(std::wstring_view(artist));
    info.Length = length;
    info.FileName = CComBSTR(std::wstring_view(file));
    return record;
}

// The records have no path until Load is called, and Save fails without one.
inline CPtr<CRecords> MakeRecords() {
    CPtr<CRecords> records;
    CRecords::Create(&records);
    return records;
}

// Replaces the whole file. Binary mode keeps each byte as given, and the temporary stream is
// closed before the function returns, so the file can be read at once.
inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::wstring Wide(const std::filesystem::path& path) { return platform::Utf8ToWide(path.string()); }

}  // namespace testing_support
