// CListItem: one accessory as the catalogue lists it and as a download completes it.
// A new record has every text empty and every number 0; its producer sets the kind.
#pragma once

#include <cstdint>
#include <string>

class CListItem {
public:
    std::int32_t kind = 0;          // the tool type (JovItemType)
    std::string key;                // derived from the system name
    std::string folder;             // where the accessory is installed (the Didi data folder)
    std::string sysname;            // the server's unique name; the installed folder's name
    std::string name;               // display name
    std::string description;
    std::string colorIcon;
    std::string grayIcon;
    std::string animatedIcon;
    std::int32_t score = 0;
    std::string trackId;            // track tools: the track identifier
    std::string author;             // track tools: the author's name from the system name
    std::int32_t id = 0;            // the server's accessory number
    std::int32_t votes = 0;
    std::int32_t interactivityLevel = 0;
};
