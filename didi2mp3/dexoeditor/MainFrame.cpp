#include "didi2mp3/dexoeditor/MainFrame.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cwchar>

#include "didi2mp3/dexoeditor/AboutDlg.h"
#include "didi2mp3/dexoeditor/EditorResources.h"
#include "didi2mp3/dexoeditor/FrameSkin.h"
#include "didi2mp3/dexoeditor/ProxyEditorEvents.h"
#include "jovixserv/common/Settings.h"
#include "platform/kernel/Text.h"
#include "platform/resource/Resource.h"
#include "platform/shell/ShellExecute.h"

namespace {

// Bound of every pane text.
constexpr std::size_t kPaneText = 255;
constexpr wchar_t kLoadingText[] = L"Loading music file...";

// The web site the help page lives on: the main program's setting, else the local service.
constexpr char kWebsiteValue[] = "website";
constexpr char kDefaultWebsite[] = "http://127.0.0.1:18087";

// The panes: their designed right edges, tips, and the widest text each is expected to show.
struct Pane {
    int rightEdge;
    const wchar_t* tip;
    const wchar_t* widest;
};
constexpr Pane kPanes[kStatusPaneCount] = {
    {150, nullptr, kLoadingText},
    {230, L"Selection start", L"0000.000000"},
    {310, L"Selection end", L"0000.000000"},
    {390, L"Selection length", L"0000.000000"},
    {470, L"Playback position", L"0000.000000"},
    {520, nullptr, L"BPM: 000"},
    {575, L"Frequency", L"00000 Hz"},
    {615, L"Bit Count", L"16 bit"},
    {665, L"Mode", L"Stereo"},
    {745, L"Song length", L"0000.000000"},
    {815, L"Song size", L"000.000 MB"},
};
// The status bar's font: DejaVu Sans a pixel smaller than the controls', so the eleven panes
// fit the frame's width with their texts.
constexpr int kPaneFontPixels = 10;

// The smallest window: the view keeps at least this much of each side.
constexpr int kMinViewSide = 16;

std::atomic<DWORD> g_mainThread{0};

std::wstring LoadText(UINT id, const wchar_t* fallback) {
    wchar_t text[256] = {};
    return LoadStringW(nullptr, id, text, static_cast<int>(std::size(text))) > 0 ? std::wstring(text) : fallback;
}

template <class... Args>
std::wstring Format(const wchar_t* format, Args... args) {
    wchar_t text[kPaneText + 1] = {};
    std::swprintf(text, kPaneText + 1, format, args...);
    return text;
}

}  // namespace

// The view only keeps the updater's address; the updater is made right after it.
CMainFrame::CMainFrame()
    : m_view(std::make_unique<CDidiEditorView>(&m_statusUpdater)), m_statusUpdater(&m_statusBar, m_view.get()) {
    for (CBitmapButton& button : m_buttons) button.SetBitmapButtonExtendedStyle(BMPBTN_HOVER | BMPBTN_AUTOSIZE);
}

CMainFrame::~CMainFrame() {
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    StopLoader();  // a frame whose window never existed still joins its loader
}

void CMainFrame::SetMainThread(DWORD threadId) { g_mainThread = threadId; }

BOOL CMainFrame::OpenTrack(BSTR mp3File, BSTR guid, BSTR xmlContent) {
    if (mp3File == nullptr) return FALSE;
    if (!m_music.Load(mp3File)) {
        m_openError = m_music.LoadError();  // shown in the window once it exists
        return FALSE;
    }
    m_trackOpen = true;
    m_guid = guid;
    m_xmlContent = xmlContent;
    return TRUE;
}

BOOL CMainFrame::CreateFrame() {
    const std::wstring title = LoadText(IDR_MAINFRAME, L"DidiEditor");
    // Where the window shows is the system's choice (the window manager's on a desktop).
    return Create(title.c_str(), kStyle, kExStyle,
                  RECT{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + kFrameWidth, CW_USEDEFAULT + kFrameHeight});
}

std::string CMainFrame::HelpPageAddress() {
    std::string site = RegGetString(kWebsiteValue);
    if (site.empty()) site = kDefaultWebsite;
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site + "/help.aspx#5";
}

int CMainFrame::OnCreate() {
    // The program's icon (icon group 128) for the window manager and task lists; the frame's
    // dialogs, which it owns, show it too.
    if (HICON icon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(IDR_MAINFRAME))) {
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    for (const FrameBitmapPart& p : kFrameBitmapParts)
        AddBitmapPart(p.bitmap, p.rect.left, p.rect.top, p.rect.right, p.rect.bottom, p.horizontalAnchor,
                      p.verticalAnchor, p.hitKind, p.useKey, kFrameKey);

    for (int i = 0; i < 3; ++i) {
        const FrameButton& b = kFrameButtons[i];
        CBitmapButton& button = m_buttons[i];
        HIMAGELIST images = ImageList_Create(kFrameButtonImage, kFrameButtonImage, ILC_COLOR32, 4, 0);
        if (HBITMAP strip = LoadBitmapW(nullptr, MAKEINTRESOURCEW(b.bitmap)); strip != nullptr) {
            ImageList_Add(images, strip, nullptr);
            DeleteObject(strip);
        }
        button.SetImageList(images);
        button.SetImages(0, 1, 2, 3);
        const RECT rect{b.at.x, b.at.y, b.at.x + kFrameButtonImage, b.at.y + kFrameButtonImage};
        if (button.Create(b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, rect, this, b.id))
            AddWindowPart(&button, SKIN_RIGHT, SKIN_TOP);
    }

    // The frame has no menu bar: its commands come from the buttons and Ctrl+S.
    m_view->CreateEx(WS_EX_CLIENTEDGE, nullptr, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                     RECT{0, 0, 0, 0}, this, 0xE900);
    m_hWndClient = m_view->GetSafeHwnd();
    if (!m_openError.empty()) m_view->SetMessage(m_openError);

    const std::wstring ready = LoadText(ATL_IDS_IDLEMESSAGE, L"Ready");
    if (CreateSimpleStatusBar(ready.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS)) {
        m_statusBar.SubclassWindow(m_hWndStatusBar);
        m_paneFont.reset(::CreateFontW(-kPaneFontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                       DEFAULT_PITCH | FF_SWISS, L"DejaVu Sans"));
        if (m_paneFont) m_statusBar.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_paneFont.get()), FALSE);
        LayOutPanes();
        for (int i = 0; i < kStatusPaneCount; ++i)
            if (kPanes[i].tip != nullptr) m_statusBar.SetTipText(i, kPanes[i].tip);
    }

    if (m_proxy != nullptr) {
        CComBSTR path;
        if (std::wstring name; m_trackOpen && m_music.GetFileName(&name)) path = name.c_str();
        m_proxy->Fire_OnEditStarted(path);
    }

    AddWindowPart(m_view.get(), 0, 0);
    AddWindowPart(&m_statusBar, 0, 0);
    OnSkinCreate();
    StartLoader();
    return 0;
}

void CMainFrame::StartLoader() {
    HWND frame = m_hWnd;
    CMusicFile* music = m_trackOpen ? &m_music : nullptr;
    m_loader = std::thread([frame, music] {
        ::PostMessageW(frame, WM_MUSIC_LOADING, 0, 0);
        auto levels = std::make_unique<std::vector<DWORD>>();
        int bpm = 0;
        if (music != nullptr) {
            music->ScanLevels(levels.get());
            bpm = music->DetectBpm();
        }
        // A closing frame stopped the scan and no longer wants the result.
        if (music != nullptr && music->ScanCancelled()) return;
        std::vector<DWORD>* carried = levels.release();
        if (!::PostMessageW(frame, WM_MUSIC_LOADED, reinterpret_cast<WPARAM>(carried), bpm)) delete carried;
    });
}

void CMainFrame::StopLoader() {
    if (!m_loader.joinable()) return;
    m_music.CancelScan();
    m_loader.join();
}

void CMainFrame::DropLoaderMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, m_hWnd, WM_MUSIC_LOADED, WM_MUSIC_LOADED, PM_REMOVE))
        delete reinterpret_cast<std::vector<DWORD>*>(msg.wParam);
    while (::PeekMessageW(&msg, m_hWnd, WM_MUSIC_LOADING, WM_MUSIC_LOADING, PM_REMOVE)) {
    }
}

void CMainFrame::SetPane(int pane, const std::wstring& text) {
    if (m_statusBar.GetSafeHwnd() == nullptr) return;
    m_statusBar.SetText(text.c_str(), pane, 0);
    LayOutPanes();
}

// Each pane is as wide as designed, or as its widest expected text (or its present one) needs
// when that is more. When the bar is too narrow for them all, every pane gives back a share of
// its room beyond its text, in proportion; what is still missing comes off the first pane, the
// song's title, which ends in "..." when cut.
void CMainFrame::LayOutPanes() {
    if (m_statusBar.GetSafeHwnd() == nullptr) return;
    RECT bar{};
    m_statusBar.GetClientRect(&bar);
    HDC dc = ::GetDC(m_statusBar.GetSafeHwnd());
    const HGDIOBJ oldFont = ::SelectObject(dc, m_paneFont ? static_cast<HGDIOBJ>(m_paneFont.get())
                                                         : ::GetStockObject(DEFAULT_GUI_FONT));
    auto textWidth = [dc](const std::wstring& text) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
    };
    int need[kStatusPaneCount];
    int width[kStatusPaneCount];
    int total = 0;
    for (int i = 0; i < kStatusPaneCount; ++i) {
        const int designed = kPanes[i].rightEdge - (i == 0 ? 0 : kPanes[i - 1].rightEdge);
        need[i] = std::max(textWidth(kPanes[i].widest), textWidth(m_statusBar.GetText(i))) + 2 * kStatusTextMargin;
        width[i] = std::max(designed, need[i]);
        total += width[i];
    }
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(m_statusBar.GetSafeHwnd(), dc);

    int excess = total - static_cast<int>(bar.right);
    if (excess > 0) {
        int room = 0;
        for (int i = 0; i < kStatusPaneCount; ++i) room += width[i] - need[i];
        const int given = std::min(excess, room);
        int left = given;
        for (int i = 0; i < kStatusPaneCount && room > 0; ++i) {
            const int share = static_cast<int>(static_cast<long long>(width[i] - need[i]) * given / room);
            width[i] -= share;
            left -= share;
        }
        // The rounding's rest, a pixel at a time from the panes that still have room.
        for (int i = 0; i < kStatusPaneCount && left > 0; ++i) {
            const int take = std::min(left, width[i] - need[i]);
            width[i] -= take;
            left -= take;
        }
        excess -= given;
        if (excess > 0) width[0] = std::max(0, width[0] - excess);
    }
    int edges[kStatusPaneCount];
    int edge = 0;
    for (int i = 0; i < kStatusPaneCount; ++i) edges[i] = edge += width[i];
    int present[kStatusPaneCount] = {};
    if (m_statusBar.GetParts(kStatusPaneCount, present) == kStatusPaneCount &&
        std::equal(std::begin(edges), std::end(edges), std::begin(present)))
        return;
    m_statusBar.SetParts(kStatusPaneCount, edges);
}

void CMainFrame::OnMusicLoaded(std::unique_ptr<std::vector<DWORD>> levels, int bpm) {
    if (m_loader.joinable()) m_loader.join();  // it posted this as its last act
    m_model.Load(m_guid, m_xmlContent, m_music);
    // A document that cannot be read is never replaced by the model's defaults: the edit
    // fails and the caller keeps what it has stored.
    m_documentDamaged = m_trackOpen && !m_model.DocumentReadable();
    m_trackLoaded = m_trackOpen && !m_documentDamaged;
    if (m_documentDamaged)
        m_view->SetMessage(L"The track's document cannot be read, so this edit cannot be saved; the stored "
                           L"document stays as it is.");

    std::wstring title;
    if (m_trackOpen) m_music.GetTitle(&title);
    // The title, cut to what the pane's bounded text holds after "song: ".
    if (title.size() > kPaneText - 6) title.resize(kPaneText - 6);
    SetPane(0, Format(L"song: %ls", title.c_str()));
    SetPane(5, Format(L"BPM: %d", bpm));
    SetPane(6, Format(L"%d Hz", static_cast<int>(m_music.GetFrequency())));
    SetPane(7, Format(L"%d bit", static_cast<int>(m_music.GetBitsPerSample())));
    SetPane(8, m_music.GetChannels() == 1 ? L"Mono" : L"Stereo");
    SetPane(9, Format(L"%0.6f", m_music.GetLengthSeconds()));
    SetPane(10, Format(L"%0.3f MB", static_cast<double>(m_music.GetFileSize()) / 1048576.0));

    // Without a track, or with a document that cannot be read, the view shows no track.
    if (m_trackLoaded) m_view->SetData(&m_model, &m_music, std::move(levels), bpm);
}

void CMainFrame::ReportDocument(bool finished) {
    if (m_proxy == nullptr) return;
    CComBSTR path;
    if (std::wstring name; m_trackOpen && m_music.GetFileName(&name)) path = name.c_str();
    if (!m_trackLoaded) {
        // Nothing but a model read from the track may replace the caller's document.
        if (finished)
            m_proxy->Fire_OnEditFinished(path, nullptr,
                                         m_documentDamaged ? kEditBadDocument
                                         : m_trackOpen     ? kEditNotLoaded
                                                           : kEditNoTrack);
        return;
    }
    BSTR text = nullptr;
    if (!m_model.Save(&text, m_music)) {
        if (finished) m_proxy->Fire_OnEditFinished(path, nullptr, kEditSaveFailed);
        return;
    }
    if (finished)
        m_proxy->Fire_OnEditFinished(path, text, kEditOk);
    else
        m_proxy->Fire_OnEditSaved(path, text);
    SysFreeString(text);
}

void CMainFrame::OnFileSave() { ReportDocument(false); }

void CMainFrame::OnDestroy() {
    // The loader ends before anything reads the model or the window goes.
    StopLoader();
    DropLoaderMessages();
    ReportDocument(true);
}

void CMainFrame::RunAboutDialog() {
    CAboutDlg about;
    about.DoModal(::GetActiveWindow());
}

void CMainFrame::OpenHelpPage() {
    const std::wstring address = platform::Utf8ToWide(HelpPageAddress());
    ::ShellExecuteW(m_hWnd, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

BOOL CMainFrame::OnCommand(UINT id) {
    switch (id) {
        case ID_CLOSE_BUTTON:
        case ID_APP_EXIT: ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0); return TRUE;
        case ID_MINIMIZE_BUTTON: ::ShowWindow(m_hWnd, SW_MINIMIZE); return TRUE;
        case ID_HELP_BUTTON:
        case ID_HELP_ONLINE: OpenHelpPage(); return TRUE;
        case ID_FILE_SAVE: OnFileSave(); return TRUE;
        case ID_FILE_NEW_WINDOW:
            if (g_mainThread != 0) ::PostThreadMessageW(g_mainThread, WM_USER, 0, 0);
            return TRUE;
        case ID_APP_ABOUT: RunAboutDialog(); return TRUE;
        case ID_LOOP_DELETE: m_view->OnDeleteRegion(); return TRUE;
        case ID_LOOP_PLAY: m_view->OnPlayRegion(); return TRUE;
        case ID_LOOP_STOP: m_view->OnStopPlayback(); return TRUE;
        case ID_LOOP_ADD: return TRUE;  // no effect
        default: return FALSE;
    }
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
    if (msg != nullptr && msg->message == WM_KEYDOWN && (msg->wParam == 'S' || msg->wParam == 's') &&
        (::GetKeyState(VK_CONTROL) & 0x8000) != 0 && m_hWnd != nullptr &&
        (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        ::SendMessageW(m_hWnd, WM_COMMAND, ID_FILE_SAVE, 0);
        return TRUE;
    }
    return CSkinBaseWindow::PreTranslateMessage(msg);
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
    CSkinBaseWindow::OnGetMinMaxInfo(info);
    if (info != nullptr)
        info->ptMinTrackSize = POINT{kViewWidthLess + kMinViewSide + 100, kViewHeightLess + kMinViewSide + 40};
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: return OnCreate();
        case WM_DESTROY: {
            OnDestroy();
            const LRESULT result = CSkinBaseWindow::WindowProc(message, wParam, lParam);
            if (m_destroyed) m_destroyed(*this);
            return result;
        }
        case WM_CLOSE:
            // A modal dialog of the frame (lyrics, About) runs with the frame disabled: the
            // window must not go under its loop. It closes when the dialog gives it back.
            if (!::IsWindowEnabled(m_hWnd)) {
                m_closeWhenEnabled = true;
                return 0;
            }
            break;
        case WM_ENABLE:
            if (wParam != FALSE && m_closeWhenEnabled) {
                m_closeWhenEnabled = false;
                ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
            }
            break;
        case WM_SIZE: {
            // The skin base places the status bar; its panes then follow its width.
            const LRESULT result = CSkinBaseWindow::WindowProc(message, wParam, lParam);
            LayOutPanes();
            return result;
        }
        case WM_MUSIC_LOADING: SetPane(0, kLoadingText); return 0;
        case WM_MUSIC_LOADED:
            OnMusicLoaded(std::unique_ptr<std::vector<DWORD>>(reinterpret_cast<std::vector<DWORD>*>(wParam)),
                          static_cast<int>(lParam));
            return 0;
        case WM_COMMAND:
            if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) {
                if (OnCommand(LOWORD(wParam))) return 0;
            }
            break;
        default: break;
    }
    return CSkinBaseWindow::WindowProc(message, wParam, lParam);
}
