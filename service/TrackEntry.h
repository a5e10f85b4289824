// One "track" of a tracks document as the service understands it.
#pragma once

#include <cstdint>
#include <string>

namespace service {

enum class TrackOperation {
    Update,       // catalogue update: the user's track with its artist, album, year and name
    Status,       // status request: only the tag hash
    AddUserTool,  // "cml_track_operation" = "add_user_tool"
    AddTrackMap,  // "cml_track_operation" = "add_track_map": the track is published as a Didi document
};

struct TrackEntry {
    std::string clientId;
    TrackOperation operation = TrackOperation::Status;
    std::string tagHash;
    std::string artist;
    std::string album;
    std::string year;
    std::string name;
    int64_t accessoryId = 0;  // AddTrackMap: the Didi document's server id
};

}  // namespace service
