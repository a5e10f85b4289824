// CDovivIconListCtrl: one tool icon list of the main window. A list view in icon mode that
// shows the tool manager's items of the accepted types as 50 x 50 icons without labels on
// black: lit (darkness 0) while an item is on, dimmed (80) while it is off, 60 under the mouse;
// downloads animate; a tooltip shows the caption at once and the description after 2.5 s;
// clicks and double clicks become calls of the tool manager. UI thread only.
//
// Rows are known by their item's system name; the row and index maps are rebuilt from the
// manager whenever its list may have changed, so a click always reaches the item its row shows.
// The container owns the object: Release never deletes it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jovixserv/skin/DovivList.h"
#include "jovixserv/skin/NoFlickerListCtrl.h"
#include "platform/afx/ImageList.h"
#include "platform/afx/ToolTipCtrl.h"
#include "platform/com/ComPtr.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/OwnedGdiObject.h"

class CDovivIconListCtrl final : public CNoFlickerListCtrl, public CDovivList {
public:
    // Window timers of the list; tests replace them with a clock of their own, which then sends
    // WM_TIMER with the id to the list when a timer is due.
    struct Timers {
        std::function<void(HWND, UINT_PTR id, UINT periodMs)> set;
        std::function<void(HWND, UINT_PTR id)> kill;
    };
    using MessageBoxFunction = std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;

    // Timer ids.
    static constexpr UINT_PTR kTipTimer = 256;        // the tooltip's second stage, once
    static constexpr UINT_PTR kHighlightTimer = 257;  // an animation stays lit, once
    static constexpr UINT_PTR kRefreshTimer = 258;    // the catalogue again, once a minute
    static constexpr UINT_PTR kFadeInTimer = 259;
    static constexpr UINT_PTR kFadeOutTimer = 260;
    static constexpr UINT_PTR kPulseTimer = 261;      // connecting blink and download frames
    static constexpr int kFixedImages = 8;            // images 0 to 7: the frames of bitmap 209
    static constexpr int kRefreshCount = 15;

    CDovivIconListCtrl();
    ~CDovivIconListCtrl() override;

    // Before Create: the timers (default: the window's own), what "Get New Tools!" opens
    // (default: nothing) and the message box of OnError.
    void SetTimers(Timers timers) { m_timers = std::move(timers); }
    void SetOpenNewToolsPage(std::function<void()> open) { m_openNewToolsPage = std::move(open); }
    void SetMessageBox(MessageBoxFunction function) { m_messageBox = std::move(function); }

    // Creates the list view and sets it up (colours, styles, images, tooltip, pulse timer).
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // IUnknown: the container owns the object; the count is kept but never deletes it.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_ownRefs; }
    ULONG STDMETHODCALLTYPE Release() override { return m_ownRefs > 0 ? --m_ownRefs : 0; }
    // So the container makes and deletes it as any C++ object, unlike counted objects.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* memory) { ::operator delete(memory); }

    // IJovList
    HRESULT OnError() override;
    HRESULT OnItemAdded(CJovItem* item) override;
    HRESULT OnItemUpdated(CJovItem* item) override;
    HRESULT OnItemReplaced(CJovItem* oldItem, CJovItem* newItem) override;
    HRESULT OnItemActivated(CJovItem* item) override;
    HRESULT OnItemDeactivated(CJovItem* item) override;
    HRESULT OnItemRemoved(CJovItem* item) override;
    HRESULT OnResumeRequested() override { return S_OK; }
    HRESULT Clear() override;

    // CDovivList
    HRESULT Init(IJovManager* manager, IEngine* engine, IDovivListCtrlNotify* notify,
                 const std::set<int>& types) override;
    CWnd* GetWindow() override { return this; }

    BOOL PreTranslateMessage(MSG* msg) override;

    // The list's steps, public for the tests.
    HRESULT AddItem(CJovItem* item);
    HRESULT RemoveItem(CJovItem* item);
    HRESULT UpdateItemImage(CJovItem* item, int* image = nullptr);
    // A fresh copy of the item's icon (50 x 50) in `bitmap`, owned by the caller; S_FALSE and
    // null when the item has none.
    HRESULT GetIconBitmap(CJovItem* item, HBITMAP* bitmap);
    HRESULT SetItemDarkness(CJovItem* item, int level);
    HRESULT FadeIn(CJovItem* item);
    HRESULT FadeOut(CJovItem* item);
    void StartRefreshLoop();
    // "Error while getting data from " and the web service's host.
    static std::string ErrorText();
    // Every byte of the pixel data less `level`, not below 0.
    static void DarkenBitmap(HBITMAP bitmap, int level);
    // A bitmap with the same header and pixel bytes, or null.
    static HBITMAP CopyBitmap(HBITMAP bitmap);
    void DrawIconFrame(HBITMAP bitmap);

    // What the tests look at.
    int RowCount() { return GetItemCount(); }
    int RowImage(int row);
    int RowOf(const std::string& name) const;
    std::string NameOfRow(int row) const;
    const std::map<int, int>& RowMap() const { return m_rowMap; }
    const std::map<int, int>& IndexMap() const { return m_indexMap; }
    int ImageCount() const { return m_images ? m_images->GetImageCount() : 0; }
    HIMAGELIST Images() const { return m_images ? m_images->GetSafeHandle() : nullptr; }
    int RefreshCountdown() const { return m_refreshCountdown; }
    const std::string& TipName() const { return m_tipName; }
    const std::string& HoverName() const { return m_hoverName; }
    const std::string& HighlightName() const { return m_highlightName; }
    CToolTipCtrl& ToolTip() { return m_tip; }
    COLORREF DefaultTipColor() const { return m_defaultTipColor; }
    std::size_t CachedIcons() const { return m_iconCache.size(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void PostNcDestroy() override;

private:
    using OwnedBitmap = platform::OwnedGdiObject<HBITMAP>;

    bool MakeImageList();
    void OnTimer(UINT_PTR id);
    void OnMouseMove(POINT point);
    void OnClick(POINT point);
    void OnDoubleClick(POINT point);
    void StartTimer(UINT_PTR id, UINT periodMs);
    void StopTimer(UINT_PTR id);
    // The item the manager lists under `name` (exactly), with a reference; null when gone.
    CComPtr<CJovItem> Find(const std::string& name);
    CComPtr<CJovItem> ItemOfRow(int row);
    int HitRow(POINT point);
    // Rebuilds the row and index maps from the manager's present indexes.
    void SyncMaps();
    void RedrawRow(int row);
    // Puts `bitmap` into the row's own image slot (a new slot when the row shows a fixed frame).
    int StoreRowImage(int row, HBITMAP bitmap, bool masked);

    std::map<int, int> m_rowMap;    // row -> manager index
    std::map<int, int> m_indexMap;  // manager index -> row
    std::vector<std::string> m_rowNames;
    std::set<int> m_types;
    IDovivListCtrlNotify* m_notify = nullptr;
    CComPtr<IJovManager> m_manager;
    std::unique_ptr<CImageList> m_images;
    std::map<std::string, OwnedBitmap> m_iconCache;
    std::unique_ptr<Gdiplus::Image> m_frame;
    CToolTipCtrl m_tip;
    COLORREF m_defaultTipColor = 0;
    std::string m_tipName;
    int m_refreshCountdown = 0;
    std::string m_fadeInName;
    short m_fadeInLevel = 0;
    std::string m_fadeOutName;
    short m_fadeOutLevel = 80;
    std::string m_hoverName;
    std::string m_highlightName;
    int m_blink = 1;

    Timers m_timers;
    std::function<void()> m_openNewToolsPage;
    MessageBoxFunction m_messageBox;
    ULONG m_ownRefs = 0;
};
