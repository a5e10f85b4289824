// Serialisation of a node (or a whole document) to UTF-8 text.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "platform/kernel/HResult.h"

namespace platform {

// A document: each child followed by CR LF. Any other node: its markup alone
// (an attribute as name="value").
HRESULT SerializeXml(xmlNodePtr node, std::string* text);

}  // namespace platform
