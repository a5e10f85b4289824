// ILibraryDlgNotify: the music library dialog tells the tool-list container that a track's
// annotation was published or that indexing of the music folder has finished; the container
// then has the tool manager fetch the catalogue again.
#pragma once

#include "jovixserv/common/IUnknownImpl.h"

class ILibraryDlgNotify : public IUnknownImpl {
public:
    virtual HRESULT OnDidiUploaded() = 0;
    virtual HRESULT OnLibraryLoaded() = 0;
};
