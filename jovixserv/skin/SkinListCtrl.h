// CSkinListCtrl: the main window's tool-list container. A category menu (a list view with
// three category icons) that, when a category is clicked, hides itself and shows one of three
// tool icon lists in its place, giving the main window the size remembered for that list; a
// list's Back item returns to the menu. The main window's size for each of the four views is
// kept in the registry ("JovListView%d_Rect"). The container creates and owns the tool manager
// and is its listener: every IJovList call goes on to the three lists. It also takes the music
// library dialog's notifications and the main window's Play and Stop. UI thread only.
//
// The host window owns the container (a member): Release never deletes it; the three
// interfaces share one count. The host clears the peer link's tool-status callback (the
// manager, GetToolStatusCallback) before the container goes; the destructor clears it too.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "jovixserv/engine/tools/JovManager.h"
#include "jovixserv/skin/DovivIconListCtrl.h"
#include "jovixserv/skin/IDovivListCtrlNotify.h"
#include "jovixserv/skin/ILibraryDlgNotify.h"
#include "jovixserv/skin/ISkinListNotify.h"
#include "jovixserv/skin/NoFlickerListCtrl.h"
#include "platform/afx/ImageList.h"

class CSkinListCtrl final : public CNoFlickerListCtrl,
                            public IJovList,
                            public IDovivListCtrlNotify,
                            public ILibraryDlgNotify {
public:
    using MessageBoxFunction = CDovivIconListCtrl::MessageBoxFunction;

    static constexpr UINT kContainerId = 1021;
    static constexpr int kListCount = 3;
    static constexpr int kMenuView = 3;
    static constexpr LONG kMinWidth = 388;
    static constexpr LONG kMinHeight = 148;

    // Creates the tool manager with the program's web-service client, peer link and user.
    CSkinListCtrl(CClientHost* client, CDidiCommunication* link, std::string userName);
    ~CSkinListCtrl() override;
    // A window owned by its dialog, not by a count: made and deleted as any C++ object,
    // unlike the counted objects its three interfaces come from.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* memory) { ::operator delete(memory); }

    // Before CreateChildLists: what each icon list gets before its window is made (timers,
    // the "Get New Tools!" page), and the message box of OnError.
    void SetListSetup(std::function<void(CDovivIconListCtrl&)> setup) { m_listSetup = std::move(setup); }
    void SetMessageBox(MessageBoxFunction function) { m_messageBox = std::move(function); }

    // Builds the menu and the three lists in `rect` of `parent`, reads the view sizes and starts
    // the tool manager.
    HRESULT CreateChildLists(ISkinListNotify* owner, IEngine* engine, CWnd* parent, RECT rect);
    // The main window's Stop and Play.
    HRESULT SuspendAccessories();
    HRESULT ResumeAccessories();
    // The tool manager for the peer link, not counted.
    IToolStatusCB* GetToolStatusCallback() { return m_manager.p; }
    void OnCameraChanged() {}
    void OnGetNewTools() {}
    // Activates the shown list and gives it the keyboard focus.
    void FocusCurrentList();

    CJovManager* GetManager() { return m_manager.p; }
    // List index 0 to 2 (ids 1024, 1023, 1022).
    CDovivIconListCtrl* GetList(int index) {
        return index >= 0 && index < kListCount ? m_lists[static_cast<size_t>(index)].get() : nullptr;
    }
    int GetCurrentView() const { return m_currentView; }
    RECT GetViewRect(int view) const { return m_viewRects[static_cast<size_t>(view)]; }

    // IUnknown, one count for the three interfaces; the object is never deleted by it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return m_refs > 0 ? --m_refs : 0; }

    // IJovList
    HRESULT OnError() override;
    HRESULT OnItemAdded(CJovItem* item) override;
    HRESULT OnItemUpdated(CJovItem* item) override;
    HRESULT OnItemReplaced(CJovItem* oldItem, CJovItem* newItem) override;
    HRESULT OnItemActivated(CJovItem* item) override;
    HRESULT OnItemDeactivated(CJovItem* item) override;
    HRESULT OnItemRemoved(CJovItem* item) override;
    HRESULT OnResumeRequested() override;
    HRESULT Clear() override;

    // IDovivListCtrlNotify
    HRESULT OnBack() override;

    // ILibraryDlgNotify
    HRESULT OnDidiUploaded() override;
    HRESULT OnLibraryLoaded() override;

protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void PostNcDestroy() override;

private:
    void SetUpMenu();
    void OnCategoryClick(POINT point);
    // Remembers the main window's present rectangle as the current view's.
    void KeepCurrentRect();
    void ResizeParentTo(int view);
    void ReadViewRects();
    void SaveViewRects();
    template <class Call>
    HRESULT ForEachList(Call&& call);

    CDidiCommunication* const m_link;
    CComPtr<CJovManager> m_manager;
    ISkinListNotify* m_owner = nullptr;
    CWnd* m_parent = nullptr;
    std::array<std::unique_ptr<CDovivIconListCtrl>, kListCount> m_lists;
    std::array<RECT, 4> m_viewRects{};
    int m_currentView = -1;
    std::unique_ptr<CImageList> m_images;
    std::function<void(CDovivIconListCtrl&)> m_listSetup;
    MessageBoxFunction m_messageBox;
    ULONG m_refs = 0;
};
