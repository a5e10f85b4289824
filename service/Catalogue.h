// The accessory catalogue: a folder of zip archives, one "<sysname>.zip" per accessory,
// described by the folder's "index.xml":
//   <accessories>
//     <accessory id="1" sysname="Hat_red_01" name="Red hat" description="..." score="5"
//                type="0" is_basic="false" cml_hash="" votes="0" interactivity_level="0"/>
//   </accessories>
// The index is read again whenever it changes; an accessory is offered only while its
// archive is there. System names are plain file names ([A-Za-z0-9._-], no leading dot);
// names starting with "Didi_Track" belong to the published tracks and are not taken from the index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/FileBytes.h"

namespace service {

struct CatalogueEntry {
    int64_t id = 0;
    std::string sysname;
    std::string name;
    std::string description;
    int64_t score = 0;
    int type = 0;
    bool isBasic = false;
    std::string cmlHash;
    int64_t votes = 0;
    int64_t interactivityLevel = 0;
};

class Catalogue {
public:
    Catalogue(std::filesystem::path folder, size_t maxArchiveBytes);

    // Accessories whose archive exists, in index order.
    std::vector<CatalogueEntry> Entries();
    std::optional<CatalogueEntry> Find(std::string_view sysname);
    // The archive's bytes; nothing when the accessory or its archive is missing or too large.
    std::optional<std::string> Archive(std::string_view sysname);
    // The same archive opened for reading as it is sent.
    std::shared_ptr<const FileBytes> ArchiveFile(std::string_view sysname);

    const std::filesystem::path& Folder() const { return m_folder; }

    static bool IsValidSystemName(std::string_view sysname);

private:
    using Snapshot = std::vector<CatalogueEntry>;
    std::shared_ptr<const Snapshot> Current();

    // Set by the constructor, constant after.
    const std::filesystem::path m_folder;
    const size_t m_maxArchiveBytes;
    // Guarded by m_lock; a snapshot handed out is never changed, only replaced.
    std::mutex m_lock;
    std::shared_ptr<const Snapshot> m_snapshot;
    std::filesystem::file_time_type m_indexTime{};  // of the index the snapshot was read from
    uintmax_t m_indexSize = 0;
};

}  // namespace service
