// IJovManager: what the icon lists ask of the tool manager. UI thread only.
#pragma once

#include "jovixserv/common/IUnknownImpl.h"
#include "jovixserv/engine/tools/JovItem.h"

class IJovManager : public IUnknownImpl {
public:
    // Asks the web service for the catalogue again.
    virtual HRESULT Refresh() = 0;
    // The first item whose name equals `name` ignoring case, with a new reference;
    // E_INVALIDARG when there is none.
    virtual HRESULT GetItemByName(const char* name, CJovItem** item) = 0;
    // E_INVALIDARG for an index past the list.
    virtual HRESULT GetItemAt(unsigned int index, CJovItem** item) = 0;
    // The index of the first item named as `item` (ignoring case); -1 and E_INVALIDARG
    // when there is none.
    virtual HRESULT PositionOf(CJovItem* item, int* position) = 0;
    // A click on the item's icon.
    virtual HRESULT Activate(CJovItem* item) = 0;
    // A double click on the item's icon.
    virtual HRESULT Animate(CJovItem* item) = 0;
    // Retries the download of a downloading item.
    virtual HRESULT Download(CJovItem* item) = 0;
};
