// The four tracks documents that the library dialog sends to the web service, built
// from the library's records: the catalogue update and the status request (through
// UpdateCmlTracks and GetLibraryItemStatus), adding a music tool to the user's tools,
// and the map from a track to its published annotation. Record properties are read as
// they are needed; any failure ends the build with that HRESULT, logged.
#pragma once

#include <span>
#include <string>

#include "didi2mp3/razazaza/Razazaza.h"

namespace TrackListDocuments {

// Per record, client_id = ID, then cml_didi_artist, cml_didi_album, cml_didi_year
// ("1900"), cml_didi_name and cml_tag_id_hash (= ID).
HRESULT BuildCatalogueUpdate(std::span<IRecord* const> records, std::wstring* xml);
// Per record, client_id = ID, then cml_tag_id_hash (= ID).
HRESULT BuildStatusRequest(std::span<IRecord* const> records, std::wstring* xml);
// One track with the empty client_id: cml_tag_id_hash, cml_track_operation = add_user_tool.
HRESULT BuildAddUserTool(const wchar_t* tagHash, std::wstring* xml);
// One track with client_id = the tag hash: cml_tag_id_hash, accessory_id (the server id
// of the published annotation, decimal), cml_track_operation = add_track_map.
HRESULT BuildTrackMap(const wchar_t* tagHash, LONG serverId, std::wstring* xml);

}  // namespace TrackListDocuments
