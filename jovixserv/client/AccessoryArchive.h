// Installing a downloaded accessory archive: unpacks it below the record's folder, into
// the folder named by the accessory's system name, and completes the record (system
// name and kind from the archive's folder entry, the three icon file names).
//
// Nothing outside <folder>/<sysname>/ is ever written: an archive with an unsafe entry
// (absolute or ".." names, links, devices), an entry outside the accessory's own folder,
// beyond the caps, or packed with a compression method that cannot be unpacked, is
// refused whole before anything is written. The archive is unpacked into a temporary
// folder beside the accessory's (<folder>/.install-<sysname>-XXXXXX) that takes the
// accessory's place only when every file is written: a failed install leaves the
// accessory installed before, and the record, unchanged. Nothing from an archive is ever run.
#pragma once

#include <cstddef>
#include <string>

#include "jovixserv/client/ListItem.h"
#include "platform/kernel/HResult.h"
#include "platform/zip/Unzip.h"

// A system name fit to name a folder and icon files: not empty, at most 100
// characters, no "/", "\", "..", or control characters.
bool IsSafeSysname(const std::string& sysname);

// E_FAIL for a buffer that is no zip archive or an archive refused as above; the
// extraction's error when a file cannot be written. `limits` null: the defaults.
HRESULT UnpackAccessoryArchive(const unsigned char* data, std::size_t size, CListItem& item,
                               const UNZIPLIMITS* limits);
// The form installed as the download command's unpacker: the caps of the settings
// (AccessoryLimits.h).
HRESULT UnpackAccessoryArchive(const unsigned char* data, std::size_t size, CListItem& item);
