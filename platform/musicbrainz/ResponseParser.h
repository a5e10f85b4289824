// Reads the service's answer to a recording search (XML of the web service version 2).
#pragma once

#include <string_view>

#include "platform/musicbrainz/TrackResult.h"

namespace MusicBrainz {

// The recordings of the answer, in document order. The score is the attribute "score"
// of the extension namespace, whatever prefix the answer gives it (0 when absent).
// Recordings whose id is not a MusicBrainz UUID are left out. Throws ResponseError for
// an answer that is not well-formed XML, carries a document type declaration or has
// no recording list. Nothing is loaded from the network.
TrackResultList ParseRecordingSearch(std::string_view xml);

// True for a MusicBrainz id: 8-4-4-4-12 hexadecimal digits.
bool IsMusicBrainzId(std::string_view text);

}  // namespace MusicBrainz
