// IJovList: the listener that the tool manager tells of every change of its list (the
// tool-list container, which forwards to the icon lists). Called on the UI thread. The
// results are HRESULTs; the manager logs and otherwise ignores them.
#pragma once

#include "jovixserv/common/IUnknownImpl.h"
#include "jovixserv/engine/tools/JovItem.h"

class IJovList : public IUnknownImpl {
public:
    // A request to the web service failed.
    virtual HRESULT OnError() = 0;
    virtual HRESULT OnItemAdded(CJovItem* item) = 0;
    // Redraw the item (the manager does not call it).
    virtual HRESULT OnItemUpdated(CJovItem* item) = 0;
    virtual HRESULT OnItemReplaced(CJovItem* oldItem, CJovItem* newItem) = 0;
    virtual HRESULT OnItemActivated(CJovItem* item) = 0;
    virtual HRESULT OnItemDeactivated(CJovItem* item) = 0;
    virtual HRESULT OnItemRemoved(CJovItem* item) = 0;
    // The user activated an item while the accessories were suspended.
    virtual HRESULT OnResumeRequested() = 0;
    virtual HRESULT Clear() = 0;
};
