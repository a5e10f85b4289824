// The accessory module's two steps that end the catalogue and download commands: reading
// the accessory list text into records, and unpacking a downloaded archive into the
// record's folder (completing the record). The module installs them at start-up; until
// then the two commands fail with E_NOTIMPL after their web calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "jovixserv/client/ListItem.h"
#include "platform/com/Bstr.h"
#include "platform/kernel/HResult.h"

// Reads the reply of FetchAccessoryNamesAndDescriptions into `items` (emptied first);
// every record's folder is `folder`.
using AccessoryListReader = HRESULT (*)(BSTR xml, const std::string& folder, std::vector<CListItem>& items);
// Unpacks the archive `data` (`size` bytes) below `item.folder` and completes `item`.
using AccessoryArchiveUnpacker = HRESULT (*)(const unsigned char* data, std::size_t size, CListItem& item);

void SetAccessoryHandlers(AccessoryListReader reader, AccessoryArchiveUnpacker unpacker);
AccessoryListReader GetAccessoryListReader();
AccessoryArchiveUnpacker GetAccessoryArchiveUnpacker();
