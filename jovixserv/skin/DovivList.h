// CDovivList: a tool icon list as the tool-list container drives it: the tool manager's
// notifications (IJovList) plus its set-up. The container owns the list objects.
#pragma once

#include <set>

#include "didi2mp3/razazaza/Razazaza.h"
#include "jovixserv/engine/tools/DownloadingJov.h"
#include "jovixserv/engine/tools/IJovList.h"
#include "jovixserv/engine/tools/IJovManager.h"
#include "jovixserv/skin/IDovivListCtrlNotify.h"

class CWnd;

class CDovivList : public IJovList {
public:
    // Keeps a counted reference to the manager, the notify pointer (not counted) and the set
    // of item types the list shows; the music library engine is not used. S_OK.
    virtual HRESULT Init(IJovManager* manager, IEngine* engine, IDovivListCtrlNotify* notify,
                         const std::set<int>& types) = 0;
    // The list's own window object.
    virtual CWnd* GetWindow() = 0;

    // The item's type, or for a downloading item the type its tool will have, is in `types`.
    static bool IsTypeAccepted(CJovItem* item, const std::set<int>& types) {
        if (item == nullptr) return false;
        int type = item->GetType();
        if (type == JOV_DOWNLOADING) {
            auto* downloading = dynamic_cast<CDownloadingJov*>(item);
            if (downloading == nullptr) return false;
            type = downloading->GetToolType();
        }
        return types.count(type) != 0;
    }
};
