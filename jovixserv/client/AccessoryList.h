// Reading the catalogue text (root "accessory_batch", one "accessory" element each) into
// records. Installed as the catalogue command's list reader.
#pragma once

#include <string>
#include <vector>

#include "jovixserv/client/ListItem.h"
#include "platform/com/Bstr.h"
#include "platform/kernel/HResult.h"

// E_POINTER for a null text, E_UNEXPECTED for one that does not parse; a failure ends
// the reading at once and keeps the records already read. Accessories with an empty or
// unsafe system name, or with a type other than 0, 1 and 2, are left out (logged).
HRESULT ReadAccessoryList(BSTR xml, const std::string& folder, std::vector<CListItem>& items);
