// Helpers for the tool manager's tests: a listener that records what it is told, a 3D
// engine that records its calls, and records of tools installed in the Didi data folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "jovixserv/client/AccessoryNames.h"
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/engine/tools/IJovList.h"
#include "jovixserv/engine/tools/JovManager.h"

namespace testing_support {

class RecordingList final : public IJovList {
public:
    std::vector<std::string> events;  // "added Hat_top_01", "activated ...", ...

    HRESULT OnError() override { return Note("error", nullptr); }
    HRESULT OnItemAdded(CJovItem* item) override { return Note("added", item); }
    HRESULT OnItemUpdated(CJovItem* item) override { return Note("updated", item); }
    HRESULT OnItemReplaced(CJovItem* oldItem, CJovItem* newItem) override {
        events.push_back("replaced " + oldItem->GetName() + " " + std::to_string(oldItem->GetType()) + ">" +
                         std::to_string(newItem->GetType()));
        return S_OK;
    }
    HRESULT OnItemActivated(CJovItem* item) override { return Note("activated", item); }
    HRESULT OnItemDeactivated(CJovItem* item) override { return Note("deactivated", item); }
    HRESULT OnItemRemoved(CJovItem* item) override { return Note("removed", item); }
    HRESULT OnResumeRequested() override { return Note("resume", nullptr); }
    HRESULT Clear() override { return Note("clear", nullptr); }

    bool Saw(const std::string& event) const {
        for (const auto& e : events)
            if (e == event) return true;
        return false;
    }

private:
    HRESULT Note(const char* what, CJovItem* item) {
        events.push_back(item ? std::string(what) + " " + item->GetName() : std::string(what));
        return S_OK;
    }
};

// The 3D engine's accessory calls, recorded; names in `failing` fail to be added.
struct FakeEngine {
    std::set<std::string> on;           // system names on the face
    std::vector<std::string> added;     // paths given to add, in order
    std::vector<AccessoryParams> params;
    std::vector<std::string> animated;
    std::set<std::string> failing;

    AccessoryEngineCalls Calls() {
        return {[this](const char* path, const AccessoryParams* p) {
                    const std::string full = path;
                    const std::string name = full.substr(full.rfind('/') + 1);
                    if (failing.count(name)) return -3;
                    added.push_back(full);
                    params.push_back(*p);
                    on.insert(name);
                    return 0;
                },
                [this](const char* name) {
                    animated.push_back(name);
                    return 0;
                },
                [this](const char* name) {
                    on.erase(name);
                    return 0;
                }};
    }
};

inline std::string Didi() {
    char path[MAX_PATH] = {};
    GetDidiFolder(path);
    return path;
}

// A record as the catalogue or a download gives it, for a tool in the Didi data folder.
inline CListItem Record(const std::string& sysname, int kind = -1) {
    CListItem record;
    record.sysname = sysname;
    record.kind = kind >= 0 ? kind : GetToolTypeFromName(sysname);
    record.key = GetKeyFromName(sysname, record.kind);
    record.folder = Didi();
    record.name = sysname + " caption";
    record.colorIcon = sysname + "_Color50.bmp";
    return record;
}

// A tool folder in the Didi data folder.
inline void Install(const std::string& sysname) {
    std::filesystem::create_directories(std::filesystem::path(Didi()) / sysname);
    std::ofstream(std::filesystem::path(Didi()) / sysname / "accessory.txt") << "# " << sysname << "\n";
}

inline bool Installed(const std::string& sysname) {
    return std::filesystem::exists(std::filesystem::path(Didi()) / sysname);
}

}  // namespace testing_support
