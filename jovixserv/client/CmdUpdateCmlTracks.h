// CCmdUpdateCmlTracks: sends a tracks document (UpdateCmlTracks, optional); the reply is
// kept as CCmdTracksDocument says.
#pragma once

#include "jovixserv/client/CmdTracksDocument.h"

class CCmdUpdateCmlTracks final : public CCmdTracksDocument {
public:
    explicit CCmdUpdateCmlTracks(BSTR tracksXml) : CCmdTracksDocument(tracksXml, "UpdateCmlTracks") {}
};
