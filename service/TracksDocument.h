// Reads the tracks documents that UpdateCmlTracks and GetLibraryItemStatus carry
// ("didi_tracks" with "track" elements of "attribute" name/value pairs) and writes the
// answers in the same shape.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/Storage.h"
#include "service/TrackEntry.h"

namespace service {

// Every track of the document; a status request when forStatus, else by its operation.
// A document that breaks the format raises SoapFault (Client, "BadTracksDocument").
std::vector<TrackEntry> ReadTracksDocument(std::string_view text, bool forStatus);

struct TrackAnswer {
    std::string clientId;
    std::vector<std::pair<std::string, std::string>> attributes;
};

std::string WriteTracksAnswer(const std::vector<TrackAnswer>& tracks);

}  // namespace service
