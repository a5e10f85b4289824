// CCmdGetLibraryItemStatus: asks for the status of the tracks of a tracks document
// (GetLibraryItemStatus, optional); the reply is kept as CCmdTracksDocument says.
#pragma once

#include "jovixserv/client/CmdTracksDocument.h"

class CCmdGetLibraryItemStatus final : public CCmdTracksDocument {
public:
    explicit CCmdGetLibraryItemStatus(BSTR tracksXml) : CCmdTracksDocument(tracksXml, "GetLibraryItemStatus") {}
};
