// CMainFrame: the track editor's window, one per edit. A skinned frame holding the waveform
// view and an 11-pane status bar; it owns the track's music file and model, scans the file on
// a loader thread, and reports to the main program through its event proxy: OnEditStarted
// when it is created, OnEditSaved on Save (Ctrl+S) and OnEditFinished when it is destroyed.
//
// A document leaves the editor only from a model loaded from the track: a frame without a
// track, or one closed before its track had loaded, finishes with an error code and no
// document. A close that comes while a modal dialog of the frame runs (the frame disabled
// under it) is done when the dialog has ended, never under its loop. UI thread only, but
// for the loader thread, which only scans the file and posts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "didi2mp3/dexoeditor/Composition.h"
#include "didi2mp3/dexoeditor/DidiEditorView.h"
#include "didi2mp3/dexoeditor/MusicFile.h"
#include "didi2mp3/dexoeditor/SkinBaseWindow.h"
#include "didi2mp3/dexoeditor/StatusBarUpdater.h"
#include "platform/afx/BitmapButton.h"
#include "platform/afx/StatusBarCtrl.h"
#include "platform/com/ComBSTR.h"
#include "platform/gdi/OwnedGdiObject.h"

class CProxy_IProxyEditorEvents;

// The loader's messages: wParam of WM_MUSIC_LOADED is the level vector (a
// std::vector<DWORD>* the receiver owns), lParam the tempo.
constexpr UINT WM_MUSIC_LOADING = WM_USER + 256;
constexpr UINT WM_MUSIC_LOADED = WM_USER + 257;

// Commands of the frame.
constexpr UINT ID_CLOSE_BUTTON = 1005;
constexpr UINT ID_MINIMIZE_BUTTON = 1007;
constexpr UINT ID_HELP_BUTTON = 1008;
constexpr UINT ID_FILE_SAVE = 57603;
constexpr UINT ID_APP_EXIT = 57665;
constexpr UINT ID_FILE_NEW_WINDOW = 32771;
constexpr UINT ID_APP_ABOUT = 57664;
constexpr UINT ID_HELP_ONLINE = 32786;
constexpr UINT ID_LOOP_ADD = 32787;

// Resources of the frame.
constexpr UINT IDR_MAINFRAME = 128;  // title string, icon
constexpr int kStatusPaneCount = 11;

class CMainFrame : public CSkinBaseWindow<CMainFrame> {
public:
    CMainFrame();
    ~CMainFrame() override;

    void SetProxy(CProxy_IProxyEditorEvents* proxy) { m_proxy = proxy; }
    // Opens the music file; only when it opens are `guid` and `xmlContent` kept. The load result.
    BOOL OpenTrack(BSTR mp3File, BSTR guid, BSTR xmlContent);
    // Creates the frame window (top-level, titled "DidiEditor").
    BOOL CreateFrame();
    // Called once the window is destroyed, after OnEditFinished (the server releases its lock,
    // a frame thread ends its loop).
    void SetDestroyedHandler(std::function<void(CMainFrame&)> handler) { m_destroyed = std::move(handler); }
    // The thread that New Window posts WM_USER to (the program's main thread).
    static void SetMainThread(DWORD threadId);

    // Ctrl+S saves: the message loop offers each message to the frame.
    BOOL PreTranslateMessage(MSG* msg) override;

    // For the program and its tests.
    CDidiEditorView& View() { return *m_view; }
    CStatusBarCtrl& StatusBar() { return m_statusBar; }
    CBitmapButton& Button(int index) { return m_buttons[index]; }
    CMusicFile& Music() { return m_music; }
    bool HasTrack() const { return m_trackOpen; }
    bool TrackLoaded() const { return m_trackLoaded; }
    bool LoaderRunning() const { return m_loader.joinable(); }
    // The address Help opens.
    static std::string HelpPageAddress();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The view keeps a positive size.
    void OnGetMinMaxInfo(MINMAXINFO* info) override;
    // Runs the About box; a test replaces it.
    virtual void RunAboutDialog();
    // Opens the help page; a test replaces it.
    virtual void OpenHelpPage();

private:
    int OnCreate();
    void OnDestroy();
    void OnMusicLoaded(std::unique_ptr<std::vector<DWORD>> levels, int bpm);
    BOOL OnCommand(UINT id);
    void OnFileSave();
    // Saves the model and fires OnEditSaved, or (finished) OnEditFinished.
    void ReportDocument(bool finished);
    void StartLoader();
    void StopLoader();
    void SetPane(int pane, const std::wstring& text);
    // Sets the panes' right edges for the status bar's present width (see MainFrame.cpp).
    void LayOutPanes();
    // Frees the loader's messages still queued for this window.
    void DropLoaderMessages();

    std::unique_ptr<CDidiEditorView> m_view;
    CProxy_IProxyEditorEvents* m_proxy = nullptr;
    std::thread m_loader;
    CStatusBarCtrl m_statusBar;
    CStatusBarUpdater m_statusUpdater;
    CComBSTR m_guid;
    CComBSTR m_xmlContent;
    CMusicFile m_music;
    CComposition m_model;
    CBitmapButton m_buttons[3];
    platform::OwnedGdiObject<HFONT> m_paneFont;  // the status bar's
    bool m_trackOpen = false;    // the music file opened
    bool m_trackLoaded = false;  // the model was loaded from it
    bool m_documentDamaged = false;  // the caller's document could not be read
    std::wstring m_openError;        // why the music file did not open
    bool m_closeWhenEnabled = false;  // a close came while a modal dialog ran
    std::function<void(CMainFrame&)> m_destroyed;
};
