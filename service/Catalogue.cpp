/*
 * Answers questions about accessories from an index file held in memory, and reads their archives
 * from the same folder. Lookups go through Current(), which compares the index's time and size
 * with those of the last reading and parses it again when either differs. Callers keep a shared
 * pointer to the snapshot they got, so a reload in another thread does not disturb their loop.
 * Archives are not held here: a lookup must first find the entry, and the file is then opened for
 * that call.
 */
#include "service/Catalogue.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "service/XmlDoc.h"

namespace service {
namespace {

// Missing text and text without a leading number give 0, as does a number too large for 64 bits;
// "12x" gives 12, since parsing stops at the first other character.
int64_t Number(const std::optional<std::string>& text) {
    if (!text) return 0;
    int64_t value = 0;
    std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

std::optional<std::string> ReadFile(const std::filesystem::path& path, size_t limit) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is tested before anything is read, so an oversized file costs no memory.
    if (ec || size > limit || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A different count means the file changed while it was read; a mixture of old and new is not
    // handed out.
    if (bytes.size() != size) return std::nullopt;
    return bytes;
}

}  // namespace

Catalogue::Catalogue(std::filesystem::path folder, size_t maxArchiveBytes)
    : m_folder(std::move(folder)), m_maxArchiveBytes(maxArchiveBytes), m_snapshot(std::make_shared<Snapshot>()) {}

// These names become file names in the folder, so separators are excluded, and the ban on a
// leading dot rules out "." and "..".
bool Catalogue::IsValidSystemName(std::string_view sysname) {
    if (sysname.empty() || sysname.size() > 200 || sysname.front() == '.') return false;
    for (char c : sysname) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::shared_ptr<const Catalogue::Snapshot> Catalogue::Current() {
    const auto index = m_folder / "index.xml";
    // Held during parsing too: threads that arrive meanwhile wait and share the new snapshot
    // instead of parsing the index again.
    std::lock_guard lock(m_lock);
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(index, ec);
    if (ec) {
        // Without an index the catalogue is empty; time and size are reset so that the file is
        // read once it is back.
        m_snapshot = std::make_shared<Snapshot>();
        m_indexTime = {};
        m_indexSize = 0;
        return m_snapshot;
    }
    const auto size = std::filesystem::file_size(index, ec);
    if (time == m_indexTime && size == m_indexSize) return m_snapshot;

    auto snapshot = std::make_shared<Snapshot>();
    auto text = ReadFile(index, 16u << 20);
    std::string error;
    auto doc = text ? XmlDoc::Parse(*text, error) : std::nullopt;
    // An unreadable index still replaces the snapshot, by an empty one, and its time and size are
    // kept, so the message is not repeated until the file changes.
    if (!doc) {
        std::cerr << "dezodu-service: " << index.string() << " not read: " << (text ? error : "cannot read") << "\n";
    } else {
        std::set<std::string, std::less<>> seen;
        for (const xmlNode* n = XmlDoc::FirstElementChild(doc->Root()); n; n = XmlDoc::NextElement(n)) {
            if (!XmlDoc::IsElement(n, "", "accessory")) continue;
            CatalogueEntry e;
            e.sysname = XmlDoc::Attribute(n, "sysname").value_or("");
            // The insertion is tested last, so only names that passed the other checks are
            // recorded; of repeated names the first one wins.
            if (!IsValidSystemName(e.sysname) || e.sysname.rfind("Didi_Track", 0) == 0 || !seen.insert(e.sysname).second) {
                std::cerr << "dezodu-service: index entry skipped (bad or repeated sysname '" << e.sysname << "')\n";
                continue;
            }
            e.id = Number(XmlDoc::Attribute(n, "id"));
            e.name = XmlDoc::Attribute(n, "name").value_or("");
            e.description = XmlDoc::Attribute(n, "description").value_or("");
            e.score = Number(XmlDoc::Attribute(n, "score"));
            e.type = static_cast<int>(Number(XmlDoc::Attribute(n, "type")));
            const auto basic = XmlDoc::Attribute(n, "is_basic");
            e.isBasic = basic && (*basic == "true" || *basic == "1");
            e.cmlHash = XmlDoc::Attribute(n, "cml_hash").value_or("");
            e.votes = Number(XmlDoc::Attribute(n, "votes"));
            e.interactivityLevel = Number(XmlDoc::Attribute(n, "interactivity_level"));
            snapshot->push_back(std::move(e));
        }
    }
    m_snapshot = snapshot;
    m_indexTime = time;
    m_indexSize = size;
    return m_snapshot;
}

std::vector<CatalogueEntry> Catalogue::Entries() {
    auto snapshot = Current();
    std::vector<CatalogueEntry> entries;
    for (const auto& e : *snapshot) {
        std::error_code ec;
        // Looked up on the disk at every call, so an archive added or removed counts without a
        // change of the index.
        if (std::filesystem::is_regular_file(m_folder / (e.sysname + ".zip"), ec)) entries.push_back(e);
    }
    return entries;
}

std::optional<CatalogueEntry> Catalogue::Find(std::string_view sysname) {
    auto snapshot = Current();
    for (const auto& e : *snapshot)
        if (e.sysname == sysname) return e;
    return std::nullopt;
}

std::shared_ptr<const FileBytes> Catalogue::ArchiveFile(std::string_view sysname) {
    auto entry = Find(sysname);
    if (!entry) return nullptr;
    // The path is built from the index's entry, so a name that is not listed does not reach the
    // disk.
    return FileBytes::Open(m_folder / (entry->sysname + ".zip"), m_maxArchiveBytes);
}

std::optional<std::string> Catalogue::Archive(std::string_view sysname) {
    auto entry = Find(sysname);
    if (!entry) return std::nullopt;
    return ReadFile(m_folder / (entry->sysname + ".zip"), m_maxArchiveBytes);
}

}  // namespace service
