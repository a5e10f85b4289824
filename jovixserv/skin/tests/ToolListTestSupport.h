// Helpers of the tool-list tests: a tool manager that holds a plain list of items, a timer
// clock that the test moves on, a download command whose state the test sets, and tool items
// with icon files made by ImageMagick.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "jovixserv/engine/tools/DownloadingJov.h"
#include "jovixserv/engine/tools/IJovManager.h"
#include "jovixserv/engine/tools/StandardJov.h"
#include "jovixserv/skin/DovivIconListCtrl.h"
#include "testing/Tool.h"

namespace testing_support {

// The manager's answers as CJovManager gives them: names compared ignoring case, indexes that
// shift when an item in the middle goes.
class FakeManager final : public IJovManager {
public:
    std::vector<CComPtr<CJovItem>> items;
    std::vector<std::string> activated, animated, downloaded;
    int refreshes = 0;
    HRESULT refreshResult = S_OK;

    void Add(CJovItem* item) { items.emplace_back(item); }
    void Remove(CJovItem* item) {
        items.erase(std::remove_if(items.begin(), items.end(), [&](const auto& i) { return i.p == item; }), items.end());
    }

    HRESULT Refresh() override {
        ++refreshes;
        return refreshResult;
    }
    HRESULT GetItemByName(const char* name, CJovItem** item) override {
        *item = nullptr;
        for (auto& i : items)
            if (strcasecmp(i->GetName().c_str(), name) == 0) {
                *item = i;
                i->AddRef();
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HRESULT GetItemAt(unsigned int index, CJovItem** item) override {
        *item = nullptr;
        if (index >= items.size()) return E_INVALIDARG;
        *item = items[index];
        (*item)->AddRef();
        return S_OK;
    }
    HRESULT PositionOf(CJovItem* item, int* position) override {
        for (size_t i = 0; i < items.size(); ++i)
            if (strcasecmp(items[i]->GetName().c_str(), item->GetName().c_str()) == 0) {
                *position = static_cast<int>(i);
                return S_OK;
            }
        *position = -1;
        return E_INVALIDARG;
    }
    HRESULT Activate(CJovItem* item) override {
        activated.push_back(item->GetName());
        return S_OK;
    }
    HRESULT Animate(CJovItem* item) override {
        animated.push_back(item->GetName());
        return S_OK;
    }
    HRESULT Download(CJovItem* item) override {
        downloaded.push_back(item->GetName());
        return S_OK;
    }
};

// Window timers on a clock of the test's: Advance sends WM_TIMER for every tick that falls due.
class FakeTimers {
public:
    struct Timer {
        UINT period;
        unsigned long long due;
    };
    std::map<std::pair<HWND, UINT_PTR>, Timer> running;
    unsigned long long now = 0;

    CDovivIconListCtrl::Timers Functions() {
        return {[this](HWND hwnd, UINT_PTR id, UINT ms) { running[{hwnd, id}] = Timer{ms, now + ms}; },
                [this](HWND hwnd, UINT_PTR id) { running.erase({hwnd, id}); }};
    }
    bool IsRunning(HWND hwnd, UINT_PTR id) const { return running.count({hwnd, id}) != 0; }
    UINT Period(HWND hwnd, UINT_PTR id) const {
        auto it = running.find({hwnd, id});
        return it == running.end() ? 0 : it->second.period;
    }
    // Moves the clock on by `ms`, firing the due ticks in time order.
    void Advance(unsigned long long ms) {
        const unsigned long long end = now + ms;
        for (;;) {
            auto next = running.end();
            for (auto it = running.begin(); it != running.end(); ++it)
                if (it->second.due <= end && (next == running.end() || it->second.due < next->second.due)) next = it;
            if (next == running.end()) break;
            const auto key = next->first;
            now = next->second.due;
            next->second.due += next->second.period;
            SendMessageW(key.first, WM_TIMER, key.second, 0);
        }
        now = end;
    }
};

// A download command whose state the test sets.
class FakeDownload final : public IClientCommand {
public:
    CommandState state = CommandState::Running;
    HRESULT SetNotify(const NotifyTarget&) override { return S_OK; }
    HRESULT Cancel() override { return S_OK; }
    HRESULT Notify() override { return S_OK; }
    HRESULT GetResult() override { return S_OK; }
    CommandState GetState() override { return state; }
    NotifyTarget* GetNotify(NotifyTarget* target) override { return target; }
    HRESULT Execute(CSoapClientDriver*) override { return S_OK; }
};

// An installed tool of `kind` under `folder`; with `iconColour` its 50 x 50 icon is a BMP file
// of that colour (0xRRGGBB), written by ImageMagick.
inline CComPtr<CJovItem> Tool(const std::filesystem::path& folder, const std::string& name, int kind,
                              int iconColour = -1) {
    CListItem record;
    record.sysname = name;
    record.kind = kind;
    record.key = name;
    record.name = name + " caption";
    record.description = name + " description";
    record.folder = folder.string() + "/";
    if (iconColour >= 0) {
        record.colorIcon = name + "_Color50.bmp";
        std::filesystem::create_directories(folder / name);
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%06X", iconColour);
        const auto run = RunTool({"convert", "-size", "50x50", std::string("xc:") + colour, "-type", "TrueColor",
                                  "BMP3:" + (folder / name / record.colorIcon).string()});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    return MakeComObject<CStandardJov>(record);
}

}  // namespace testing_support
