/*
 * Shows the items of a manager as a grid of icons and follows the manager's notifications to keep
 * the rows in step. Rows are tied to items by name: m_rowNames has one name per row, and the maps
 * between rows and manager positions are rebuilt from it. An icon is copied from a cache,
 * darkened, framed and put into the image slot of its row, so hovering, activation and blinking
 * are the same icon at different levels of darkness. Timers drive the fades, the blink, the
 * download frames and the second tooltip text, and look items up by name at each tick, so one
 * removed meanwhile is noticed. Create has to build the image list before items are added.
 */
#include "jovixserv/skin/DovivIconListCtrl.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/common/TracePoint.h"
#include "jovixserv/skin/ToolListResources.h"
#include "platform/com/Stream.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/kernel/Text.h"
#include "platform/resource/Resource.h"

namespace {

constexpr int kIcon = 50;
// Cells are 6 pixels larger than the icons, which leaves a gap between neighbours.
constexpr int kSpacing = 56;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kTextColor = 0xC0C0C0;
constexpr COLORREF kDescriptionTipColor = RGB(230, 250, 255);
// Darkness is the amount taken off each colour byte, so 0 is full brightness. An icon rests at 80,
// brightens to 60 under the mouse, and a connecting one blinks between 0 and 40.
constexpr int kDimmed = 80;
constexpr int kHovered = 60;
constexpr int kBlinkDim = 40;
// Icons come from downloaded archives: a file or a picture larger than this is not an icon.
constexpr std::streamoff kMaxIconFileBytes = 1 << 20;
constexpr long kMaxIconSide = 512;

// Cache keys for the types whose icon is a resource. They must match the keys under which Create
// stores those bitmaps; null means the type has no fixed icon.
const char* FixedKey(int type) {
    switch (type) {
        case JOV_GET_NEW_TOOLS: return "JovGetNewTools";
        case JOV_CONNECTING: return "JovConnecting";
        case JOV_BACK: return "JovBack";
        default: return nullptr;
    }
}

std::wstring Wide(const std::string& text) { return platform::Utf8ToWide(text); }

// The picture size a BMP file's headers give, read before the file is decoded.
bool IconFileLooksSane(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // The 26 bytes reach to the end of the height field: 14 of file header, then 4 each for header
    // size, width and height. A failed tellg gives -1 and is refused here as well.
    if (length < 26 || length > kMaxIconFileBytes) return false;
    in.seekg(0);
    unsigned char head[26] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    if (head[0] != 'B' || head[1] != 'M') return false;
    // The bytes are joined by hand, low byte first, so that neither alignment nor the byte order
    // of the machine matters.
    const auto u16 = [&](int at) { return static_cast<long>(head[at] | (head[at + 1] << 8)); };
    const auto i32 = [&](int at) {
        const std::uint32_t v = static_cast<std::uint32_t>(head[at]) | (static_cast<std::uint32_t>(head[at + 1]) << 8) |
                                (static_cast<std::uint32_t>(head[at + 2]) << 16) |
                                (static_cast<std::uint32_t>(head[at + 3]) << 24);
        // Going through int32_t keeps the sign: a top-down picture 50 high stores 0xFFFFFFCE,
        // which has to read as -50 and not as a huge height.
        return static_cast<long>(static_cast<std::int32_t>(v));
    };
    const long infoSize = i32(14);
    long width = 0;
    long height = 0;
    // The old 12-byte header has 16-bit width and height fields, so both sit at other offsets than
    // in the longer headers.
    if (infoSize == 12) {
        width = u16(18);
        height = u16(20);
    } else {
        width = i32(18);
        height = i32(22);
        if (height < 0) height = -height;
    }
    return width > 0 && height > 0 && width <= kMaxIconSide && height <= kMaxIconSide;
}

// `source` drawn at 50 x 50 into a new bitmap.
// An icon file marks the pixels around its picture with the key colour 0xFF00FF (within
// 0x10 a channel, as the skin's bitmaps). They take the list's black here, before any
// darkening or frame: black stays black at every darkness and is the image list's mask
// colour, where dimmed magenta would show as a purple square and lit magenta would be cut
// out of the keyed main window.
void KeyToBlack(HBITMAP bitmap) {
    BITMAP header{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof header, &header) != static_cast<int>(sizeof header)) return;
    const int bytesPerPixel = header.bmBitsPixel / 8;
    // With less than three whole bytes a pixel the channels cannot be tested byte by byte, so such
    // bitmaps stay as they are.
    if (bytesPerPixel < 3 || header.bmBitsPixel % 8 != 0) return;
    const LONG size = header.bmWidthBytes * header.bmHeight;
    if (size <= 0) return;
    std::vector<BYTE> bytes(static_cast<size_t>(size));
    if (GetBitmapBits(bitmap, size, bytes.data()) != size) return;
    bool changed = false;
    for (LONG row = 0; row < header.bmHeight; ++row) {
        // Rows lie bmWidthBytes apart, which can be more than the pixels need: 49 pixels of 24
        // bits take 147 bytes in a row of 148.
        BYTE* line = bytes.data() + static_cast<size_t>(row) * static_cast<size_t>(header.bmWidthBytes);
        for (LONG x = 0; x < header.bmWidth; ++x) {
            BYTE* pixel = line + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);  // blue, green, red
            // 0xFF - 0x10 = 0xEF is the lower limit for blue and red, and 0x10 the upper limit for
            // green.
            if (pixel[0] >= 0xEF && pixel[1] <= 0x10 && pixel[2] >= 0xEF) {
                pixel[0] = pixel[1] = pixel[2] = 0;
                changed = true;
            }
        }
    }
    if (changed) SetBitmapBits(bitmap, static_cast<DWORD>(size), bytes.data());
}

// The caller owns the returned bitmap and still owns `source`. Null when the new bitmap cannot be
// made.
HBITMAP ScaledToIcon(HBITMAP source) {
    HDC screen = ::GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP icon = CreateCompatibleBitmap(screen, kIcon, kIcon);
    ::ReleaseDC(nullptr, screen);
    if (icon != nullptr) {
        HGDIOBJ old = SelectObject(memory, icon);
        {
            // The inner block ends the life of the GDI+ objects, and with it any pending drawing,
            // while `icon` is still selected.
            Gdiplus::Graphics graphics(memory);
            std::unique_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromHBITMAP(source, nullptr));
            graphics.DrawImage(picture.get(), 0, 0, kIcon, kIcon);
        }
        SelectObject(memory, old);
    }
    DeleteDC(memory);
    return icon;
}

}  // namespace

// Timers and message boxes go through function members that start out as the real window calls.
// Their users test them first, so an empty one simply does nothing.
CDovivIconListCtrl::CDovivIconListCtrl()
    : m_timers{[](HWND hwnd, UINT_PTR id, UINT ms) { ::SetTimer(hwnd, id, ms, nullptr); },
               [](HWND hwnd, UINT_PTR id) { ::KillTimer(hwnd, id); }},
      m_messageBox([](HWND owner, const char* text, const char* caption, UINT type) {
          return ::MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), type);
      }) {}

CDovivIconListCtrl::~CDovivIconListCtrl() {
    // The window may already be gone, for instance together with its parent, and must not be
    // destroyed a second time.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
}

// Must run before items arrive: without a manager AddItem fails and lookups come back empty.
// `types` decides which items get a row; the notification handlers pass over the others.
HRESULT CDovivIconListCtrl::Init(IJovManager* manager, IEngine*, IDovivListCtrlNotify* notify,
                                 const std::set<int>& types) {
    m_manager = manager;
    m_notify = notify;
    m_types = types;
    return S_OK;
}

BOOL CDovivIconListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CListCtrl::Create(style, rect, parent, id)) return FALSE;
    // Black behind everything, grey text, double buffered, no labels, 56 x 56 cells.
    CListCtrl::SetBkColor(kBlack);
    SetTextBkColor(kBlack);
    CNoFlickerListCtrl::SetBkColor(kBlack);
    SetTextColor(kTextColor);
    SetExtendedStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_HIDELABELS);
    SetIconSpacing(kSpacing, kSpacing);
    // The image list with the eight fixed frames.
    if (!MakeImageList()) TRACE_POINT().Check(E_FAIL);
    // The fixed entries' icons.
    const std::pair<WORD, const char*> fixed[] = {
        {IDB_TOOL_GET_NEW_TOOLS, "JovGetNewTools"}, {IDB_TOOL_CONNECTING, "JovConnecting"}, {IDB_TOOL_BACK, "JovBack"}};
    for (const auto& [resource, key] : fixed) {
        HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(resource));
        // A missing bitmap does not stop the setup. GetIconBitmap then finds no cache entry for
        // the key, and UpdateItemImage gives the item frame 1.
        if (bitmap == nullptr) {
            LogError(TRACE_POINT(), E_FAIL, L"Bitmap %d is missing", static_cast<int>(resource));
            continue;
        }
        m_iconCache[key].reset(bitmap);
    }
    // The frame drawn over every icon.
    if (HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(IDP_TOOL_ICON_FRAME), L"PNG")) {
        const DWORD size = SizeofResource(nullptr, resource);
        const void* data = LockResource(LoadResource(nullptr, resource));
        // GDI+ decodes from a stream, so the bytes of the resource are copied into a movable
        // global block that a stream can be made on.
        HGLOBAL block = data != nullptr && size > 0 ? GlobalAlloc(GMEM_MOVEABLE, size) : nullptr;
        if (block != nullptr) {
            std::memcpy(GlobalLock(block), data, size);
            GlobalUnlock(block);
            CComPtr<IStream> stream;
            // TRUE hands the block to the stream, which frees it on its last release. Only when no
            // stream was made does the block have to be freed here.
            if (SUCCEEDED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
                m_frame.reset(Gdiplus::Image::FromStream(stream));
            } else {
                GlobalFree(block);
            }
        }
    }
    // The tooltip, one tool over the hovered icon.
    if (m_tip.Create(this)) {
        // An empty rectangle catches no mouse position; OnMouseMove later places the tool over the
        // hovered icon.
        RECT none{0, 0, 0, 0};
        m_tip.AddTool(this, L"", &none, 1);
        // Remembered because the description text changes the colour and OnMouseMove has to
        // restore it for the next caption.
        m_defaultTipColor = m_tip.GetTipBkColor();
    }
    // The pulse: the connecting blink and the download frames.
    StartTimer(kPulseTimer, 500);
    return TRUE;
}

bool CDovivIconListCtrl::MakeImageList() {
    m_images = std::make_unique<CImageList>();
    if (!m_images->Create(kIcon, kIcon, ILC_COLOR24 | ILC_MASK, 0, 1)) return false;
    HBITMAP frames = LoadBitmapW(nullptr, MAKEINTRESOURCEW(IDB_TOOLLIST_FRAMES));
    bool ok = false;
    if (frames != nullptr) {
        // The strip is cut into frames 50 wide with black as the transparent colour. It has to
        // start at index 0, because UpdateItemImage picks frames by fixed numbers.
        ok = ImageList_AddMasked(m_images->GetSafeHandle(), frames, kBlack) == 0;
        DeleteObject(frames);
    }
    if (!ok) {
        // Without the artwork the slots still exist, so that every row keeps its own.
        m_images->SetImageCount(kFixedImages);
    }
    SetImageList(m_images.get(), LVSIL_NORMAL);
    return ok;
}

void CDovivIconListCtrl::PostNcDestroy() {
    // The manager is let go with the window. Find and SyncMaps test for that and come back empty.
    m_manager.Release();
    CNoFlickerListCtrl::PostNcDestroy();
}

BOOL CDovivIconListCtrl::PreTranslateMessage(MSG* msg) {
    // The tooltip follows the mouse only through the messages relayed here, before they are
    // dispatched.
    if (m_tip.GetSafeHwnd() != nullptr) m_tip.RelayEvent(msg);
    return CNoFlickerListCtrl::PreTranslateMessage(msg);
}

// ---- Timers ----

void CDovivIconListCtrl::StartTimer(UINT_PTR id, UINT periodMs) {
    if (m_timers.set && m_hWnd != nullptr) m_timers.set(m_hWnd, id, periodMs);
}

void CDovivIconListCtrl::StopTimer(UINT_PTR id) {
    if (m_timers.kill && m_hWnd != nullptr) m_timers.kill(m_hWnd, id);
}

// ---- Items and rows ----

CComPtr<CJovItem> CDovivIconListCtrl::Find(const std::string& name) {
    CComPtr<CJovItem> item;
    // Null stands for an empty name, an unknown item and a released manager alike, so callers need
    // a single test.
    if (name.empty() || !m_manager) return item;
    if (FAILED(m_manager->GetItemByName(name.c_str(), &item)) || !item) return CComPtr<CJovItem>();
    if (item->GetName() != name) return CComPtr<CJovItem>();  // names are told apart exactly here
    return item;
}

// Gets from a row to its item by way of the item's position in the manager. The maps are rebuilt
// first, because positions may have shifted since the last call; an entry for the row also proves
// that there is a manager.
CComPtr<CJovItem> CDovivIconListCtrl::ItemOfRow(int row) {
    if (row < 0 || row >= static_cast<int>(m_rowNames.size())) return CComPtr<CJovItem>();
    SyncMaps();
    if (m_rowMap.count(row) == 0) return CComPtr<CJovItem>();
    CComPtr<CJovItem> item;
    if (FAILED(m_manager->GetItemAt(static_cast<unsigned>(m_rowMap[row]), &item)) || !item) return CComPtr<CJovItem>();
    return item;
}

// Rebuilds both maps from m_rowNames and the manager's present order. If rows 0 and 1 hold the
// items at positions 4 and 2, m_rowMap becomes {0: 4, 1: 2} and m_indexMap {4: 0, 2: 1}. A row
// whose item the manager does not find stays in the list but gets no entry.
void CDovivIconListCtrl::SyncMaps() {
    m_rowMap.clear();
    m_indexMap.clear();
    if (!m_manager) return;
    for (int row = 0; row < static_cast<int>(m_rowNames.size()); ++row) {
        CComPtr<CJovItem> item = Find(m_rowNames[static_cast<size_t>(row)]);
        int index = -1;
        if (!item || FAILED(m_manager->PositionOf(item, &index)) || index < 0) continue;
        m_rowMap[row] = index;
        m_indexMap[index] = row;
    }
}

// The first row with exactly this name, or -1.
int CDovivIconListCtrl::RowOf(const std::string& name) const {
    const auto it = std::find(m_rowNames.begin(), m_rowNames.end(), name);
    return it == m_rowNames.end() ? -1 : static_cast<int>(it - m_rowNames.begin());
}

std::string CDovivIconListCtrl::NameOfRow(int row) const {
    return row >= 0 && row < static_cast<int>(m_rowNames.size()) ? m_rowNames[static_cast<size_t>(row)] : std::string();
}

int CDovivIconListCtrl::RowImage(int row) {
    LVITEMW lv{};
    lv.mask = LVIF_IMAGE;
    lv.iItem = row;
    if (!GetItem(&lv)) return -1;
    return lv.iImage;
}

// Takes -1 without complaint, so the result of RowOf can be passed straight in.
void CDovivIconListCtrl::RedrawRow(int row) {
    if (row >= 0) RedrawItems(row, row);
}

int CDovivIconListCtrl::HitRow(POINT point) {
    LVHITTESTINFO info{};
    info.pt = point;
    return HitTest(&info);
}

HRESULT CDovivIconListCtrl::AddItem(CJovItem* item) {
    int index = -1;
    HRESULT hr = TRACE_POINT().Check(m_manager ? m_manager->PositionOf(item, &index) : E_UNEXPECTED);
    if (FAILED(hr)) return hr;
    const int row = InsertItem(GetItemCount(), L"", 0);
    if (row < 0) return TRACE_POINT().Check(E_FAIL);
    // InsertItem reports where the row really went. The name goes to the same place, and before
    // UpdateItemImage runs, since that finds the row by its name.
    m_rowNames.insert(m_rowNames.begin() + row, item->GetName());
    SyncMaps();
    return UpdateItemImage(item);
}

HRESULT CDovivIconListCtrl::RemoveItem(CJovItem* item) {
    // The manager has already let go of the item, so its row is found by its name.
    const int row = RowOf(item->GetName());
    if (row < 0) {
        // Even without a row here, the removal may have shifted the positions of other items.
        SyncMaps();
        return S_FALSE;
    }
    DeleteItem(row);
    // Row and name have to go together; otherwise the names behind this one would belong to the
    // wrong rows.
    m_rowNames.erase(m_rowNames.begin() + row);
    SyncMaps();
    return S_OK;
}

// Puts the bitmap into the row's own image slot and returns that slot, or -1 on failure. The fixed
// frames are shared between rows, so a row showing frame 3 gets a new slot, while a row already at
// slot 9 has slot 9 overwritten. `masked` matters only for a new slot; setting the returned image
// on the row is up to the caller.
int CDovivIconListCtrl::StoreRowImage(int row, HBITMAP bitmap, bool masked) {
    const int current = row >= 0 ? RowImage(row) : -1;
    if (current < kFixedImages) {
        // A fixed frame (or no row yet): the row gets a slot of its own.
        return masked ? ImageList_AddMasked(m_images->GetSafeHandle(), bitmap, kBlack)
                      : ImageList_Add(m_images->GetSafeHandle(), bitmap, nullptr);
    }
    return ImageList_Replace(m_images->GetSafeHandle(), current, bitmap, nullptr) ? current : -1;
}

// Works out which image the item should show and sets it on its row. For an item without a row the
// image is still worked out and handed back through `image`.
HRESULT CDovivIconListCtrl::UpdateItemImage(CJovItem* item, int* image) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    const int row = RowOf(item->GetName());
    int result = -1;
    if (item->GetType() != JOV_DOWNLOADING) {
        HBITMAP raw = nullptr;
        GetIconBitmap(item, &raw);
        OwnedBitmap bitmap(raw);
        if (!bitmap) {
            // Frame 1 stands for an icon that cannot be had as well as for a cancelled or failed
            // download.
            result = 1;
        } else {
            // Darkened before the frame is drawn, so at rest the frame keeps its full brightness.
            // SetItemDarkness uses the opposite order.
            DarkenBitmap(bitmap.get(), kDimmed);
            DrawIconFrame(bitmap.get());
            result = StoreRowImage(row, bitmap.get(), true);
        }
    } else {
        auto* downloading = dynamic_cast<CDownloadingJov*>(item);
        // An item of the downloading type that is not a CDownloadingJov object counts as failed.
        const CommandState state = downloading != nullptr ? downloading->GetDownloadState() : CommandState::Failed;
        const int current = row >= 0 ? RowImage(row) : -1;
        switch (state) {
            case CommandState::Ready: result = 0; break;
            // Frames 2 to 7 go round: 2 to 6 move on by one, while 7, or an image outside the
            // range, leads back to 2. Each call is one step, and the pulse timer makes one at
            // every tick.
            case CommandState::Running: result = current >= 2 && current <= 6 ? current + 1 : 2; break;
            case CommandState::Cancelled:
            case CommandState::Failed: result = 1; break;
            case CommandState::Succeeded:
                // The manager replaces the item at once; until then the row keeps what it shows.
                result = current;
                break;
        }
    }
    if (row >= 0 && result >= 0) {
        SetItemImage(row, result);
        RedrawRow(row);
    }
    if (image != nullptr) *image = result;
    return S_OK;
}

// Hands out a copy that the caller has to delete, because callers darken it and draw on it while
// the cached icon must stay as loaded. S_FALSE with a null bitmap means that there is no icon.
HRESULT CDovivIconListCtrl::GetIconBitmap(CJovItem* item, HBITMAP* bitmap) {
    if (item == nullptr || bitmap == nullptr) return TRACE_POINT().Check(E_POINTER);
    *bitmap = nullptr;
    const std::string path = item->GetIconPath();
    HBITMAP cached = nullptr;
    if (!path.empty()) {
        auto it = m_iconCache.find(path);
        // A file is decoded once and then kept under its path. Failures are not remembered, so a
        // file that turns up or is repaired later is picked up by a later call.
        if (it == m_iconCache.end()) {
            // The file's headers are checked against its length (and its size against an
            // icon's) before it is decoded; a file that fails shows the empty frame.
            if (!IconFileLooksSane(path)) return S_FALSE;
            OwnedBitmap loaded(static_cast<HBITMAP>(
                LoadImageW(nullptr, Wide(path).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)));
            if (!loaded) return S_FALSE;
            // Has to come before the scaling, which blends neighbouring pixels and would leave
            // purple edges that no longer match the key.
            KeyToBlack(loaded.get());
            BITMAP header{};
            GetObjectW(loaded.get(), sizeof header, &header);
            // Every row owns exactly one 50 x 50 image slot: an icon of another size is scaled.
            if (header.bmWidth != kIcon || header.bmHeight != kIcon) loaded.reset(ScaledToIcon(loaded.get()));
            if (!loaded) return S_FALSE;
            it = m_iconCache.emplace(path, std::move(loaded)).first;
        }
        cached = it->second.get();
    } else {
        const char* key = FixedKey(item->GetType());
        if (key == nullptr) return S_FALSE;
        auto it = m_iconCache.find(key);
        if (it == m_iconCache.end()) return S_FALSE;
        cached = it->second.get();
    }
    *bitmap = CopyBitmap(cached);
    return *bitmap != nullptr ? S_OK : S_FALSE;
}

HBITMAP CDovivIconListCtrl::CopyBitmap(HBITMAP bitmap) {
    BITMAP header{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof header, &header) != static_cast<int>(sizeof header)) return nullptr;
    const LONG size = header.bmWidthBytes * header.bmHeight;
    std::vector<BYTE> bytes(static_cast<size_t>(std::max<LONG>(size, 0)));
    if (size <= 0 || GetBitmapBits(bitmap, size, bytes.data()) != size) return nullptr;
    // CreateBitmapIndirect takes the pixels from bmBits, so `bytes` has to live until it returns.
    header.bmBits = bytes.data();
    return CreateBitmapIndirect(&header);
}

void CDovivIconListCtrl::DarkenBitmap(HBITMAP bitmap, int level) {
    BITMAP header{};
    if (bitmap == nullptr || level <= 0 ||
        GetObjectW(bitmap, sizeof header, &header) != static_cast<int>(sizeof header))
        return;
    const LONG size = header.bmWidthBytes * header.bmHeight;
    if (size <= 0) return;
    std::vector<BYTE> bytes(static_cast<size_t>(size));
    if (GetBitmapBits(bitmap, size, bytes.data()) != size) return;
    // Subtracts with a floor of 0: at level 80 the values 200, 100 and 50 become 120, 20 and 0.
    // Padding bytes and a fourth byte per pixel are lowered as well.
    for (BYTE& b : bytes) b = b < level ? 0 : static_cast<BYTE>(b - level);
    SetBitmapBits(bitmap, static_cast<DWORD>(size), bytes.data());
}

void CDovivIconListCtrl::DrawIconFrame(HBITMAP bitmap) {
    if (bitmap == nullptr) return;
    HDC listDc = ::GetDC(m_hWnd);
    HDC memory = CreateCompatibleDC(listDc);
    ::ReleaseDC(m_hWnd, listDc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    {
        Gdiplus::Graphics graphics(memory);
        std::unique_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromHBITMAP(bitmap, nullptr));
        graphics.DrawImage(picture.get(), 0, 0, kIcon, kIcon);
        // Without the frame resource m_frame is empty and the icon goes without a frame.
        if (m_frame) graphics.DrawImage(m_frame.get(), 0, 0, kIcon, kIcon);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
}

// Shows an item's icon at the given darkness. It starts from a fresh copy of the cached icon each
// time, so the steps of a fade do not add up: level 40 after level 60 takes off 40, not 100.
HRESULT CDovivIconListCtrl::SetItemDarkness(CJovItem* item, int level) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    HBITMAP raw = nullptr;
    GetIconBitmap(item, &raw);
    OwnedBitmap bitmap(raw);
    // An item without an icon keeps the image it has.
    if (!bitmap) return S_OK;
    int index = -1;
    const HRESULT hr = m_manager ? m_manager->PositionOf(item, &index) : E_UNEXPECTED;
    if (FAILED(hr)) return hr;
    const int row = RowOf(item->GetName());
    if (row < 0) return S_FALSE;
    // The frame dims with the icon.
    DrawIconFrame(bitmap.get());
    DarkenBitmap(bitmap.get(), std::max(level, 0));
    const int image = StoreRowImage(row, bitmap.get(), false);
    if (image >= 0) SetItemImage(row, image);
    RedrawRow(row);
    return S_OK;
}

// ---- Fades ----

HRESULT CDovivIconListCtrl::FadeIn(CJovItem* item) {
    // There is one fade-in at a time. One still under way jumps to its end, full brightness,
    // before its name is overwritten; otherwise it would stay half dark.
    if (!m_fadeInName.empty()) {
        if (CComPtr<CJovItem> running = Find(m_fadeInName)) SetItemDarkness(running, 0);
    }
    m_fadeInName = item->GetName();
    // Starts from the level the icon normally has at this point. From 80 the ticks give 60, 40, 20
    // and 0; one more tick finds level 0 and stops the timer.
    m_fadeInLevel = static_cast<short>(m_fadeInName == m_hoverName ? kHovered : kDimmed);
    StartTimer(kFadeInTimer, 25);
    return S_OK;
}

HRESULT CDovivIconListCtrl::FadeOut(CJovItem* item) {
    // As with FadeIn, an unfinished fade is taken to its end first: 60 for the icon under the
    // mouse, 80 for another.
    if (!m_fadeOutName.empty()) {
        if (CComPtr<CJovItem> running = Find(m_fadeOutName))
            SetItemDarkness(running, m_fadeOutName == m_hoverName ? kHovered : kDimmed);
    }
    m_fadeOutName = item->GetName();
    // Counts up from full brightness in steps of 20, as far as the target that OnTimer works out.
    m_fadeOutLevel = 0;
    StartTimer(kFadeOutTimer, 25);
    return S_OK;
}

// Refreshes the manager once a minute, up to kRefreshCount times. Starting it again while it runs
// sets the count back to the full number.
void CDovivIconListCtrl::StartRefreshLoop() {
    m_refreshCountdown = kRefreshCount;
    StartTimer(kRefreshTimer, 60000);
}

void CDovivIconListCtrl::OnTimer(UINT_PTR id) {
    switch (id) {
        // The second stage of the tooltip: the caption has been up for a while, and the same tip
        // now changes to the description in another colour.
        case kTipTimer: {
            StopTimer(kTipTimer);
            if (m_tip.GetSafeHwnd() != nullptr) m_tip.SetTipBkColor(kDescriptionTipColor);
            if (CComPtr<CJovItem> item = Find(m_tipName)) {
                m_tip.UpdateTipText(Wide(item->GetDescription()).c_str(), this, 1);
            } else {
                m_tip.Activate(FALSE);
                m_tipName.clear();
            }
            return;
        }
        case kHighlightTimer: {
            StopTimer(kHighlightTimer);
            CComPtr<CJovItem> item = Find(m_highlightName);
            // Cleared before the fade, so that the item no longer counts as highlighted and the
            // mouse handling may dim it again.
            m_highlightName.clear();
            if (item) FadeOut(item);
            return;
        }
        case kRefreshTimer: {
            const HRESULT hr = m_manager ? TRACE_POINT().Check(m_manager->Refresh()) : E_UNEXPECTED;
            // Only a successful refresh uses up the count and keeps the timer running; the first
            // failure ends the loop.
            if (SUCCEEDED(hr) && --m_refreshCountdown > 0) return;
            m_refreshCountdown = 0;
            StopTimer(kRefreshTimer);
            return;
        }
        case kFadeInTimer: {
            // At level 0 the lookup is skipped, so a finished fade and a vanished item both end in
            // the branch that stops the timer.
            CComPtr<CJovItem> item = m_fadeInLevel > 0 ? Find(m_fadeInName) : CComPtr<CJovItem>();
            if (item) {
                m_fadeInLevel = static_cast<short>(std::max(m_fadeInLevel - 20, 0));
                SetItemDarkness(item, m_fadeInLevel);
            } else {
                m_fadeInName.clear();
                StopTimer(kFadeInTimer);
            }
            return;
        }
        case kFadeOutTimer: {
            // Worked out at each tick, because the mouse may enter or leave the icon during the
            // fade. The min below then stops at 60 or 80.
            const int target = m_fadeOutName == m_hoverName ? kHovered : kDimmed;
            CComPtr<CJovItem> item = m_fadeOutLevel < target ? Find(m_fadeOutName) : CComPtr<CJovItem>();
            if (item) {
                m_fadeOutLevel = static_cast<short>(std::min(m_fadeOutLevel + 20, target));
                SetItemDarkness(item, m_fadeOutLevel);
            } else {
                m_fadeOutName.clear();
                StopTimer(kFadeOutTimer);
            }
            return;
        }
        case kPulseTimer: {
            // The loop runs over a copy of the names, so a change to the rows on the way cannot
            // invalidate it.
            const std::vector<std::string> names = m_rowNames;
            for (const std::string& name : names) {
                CComPtr<CJovItem> item = Find(name);
                if (!item) continue;
                if (item->GetType() == JOV_CONNECTING) {
                    // m_blink flips after each use, so a single connecting item changes between
                    // bright and dark at every tick.
                    SetItemDarkness(item, m_blink ? 0 : kBlinkDim);
                    m_blink = !m_blink;
                } else if (item->GetType() == JOV_DOWNLOADING) {
                    UpdateItemImage(item);
                }
            }
            return;
        }
        default: return;
    }
}

// ---- Mouse ----

void CDovivIconListCtrl::OnMouseMove(POINT point) {
    const int row = HitRow(point);
    CComPtr<CJovItem> item = row >= 0 ? ItemOfRow(row) : CComPtr<CJovItem>();
    if (item) {
        const std::string name = item->GetName();
        // Comparing names keeps the tooltip from starting over while the mouse moves within one
        // icon.
        if (name != m_tipName && m_tip.GetSafeHwnd() != nullptr) {
            StopTimer(kTipTimer);
            // The tip is hidden while its rectangle and text change, then shown with the caption;
            // 2.5 seconds later the tip timer brings the description.
            m_tip.Activate(FALSE);
            m_tipName = name;
            RECT icon{};
            GetItemRect(row, &icon, LVIR_ICON);
            m_tip.SetToolRect(this, 1, &icon);
            m_tip.UpdateTipText(Wide(item->GetCaption()).c_str(), this, 1);
            m_tip.SetDelayTime(TTDT_INITIAL, 50);
            m_tip.SetDelayTime(TTDT_AUTOPOP, 10000);
            m_tip.SetTipBkColor(m_defaultTipColor);
            m_tip.Activate(TRUE);
            StartTimer(kTipTimer, 2500);
        }
        if (name != m_hoverName) {
            // Active items are left out: activation has brought them to full brightness, and
            // hovering would darken them to 60.
            if (!item->IsActive()) SetItemDarkness(item, kHovered);
            // A highlighted animation keeps its brightness when the mouse moves on, until its own
            // timer fades it out.
            if (!m_hoverName.empty() && m_hoverName != m_highlightName) {
                CComPtr<CJovItem> previous = Find(m_hoverName);
                if (previous && !previous->IsActive()) SetItemDarkness(previous, kDimmed);
            }
            m_hoverName = name;
        }
        return;
    }
    // No item is under the mouse, so the tooltip goes first, and then the icon hovered last
    // returns to its resting level.
    if (!m_tipName.empty()) {
        m_tipName.clear();
        StopTimer(kTipTimer);
        if (m_tip.GetSafeHwnd() != nullptr) m_tip.Activate(FALSE);
    }
    if (m_hoverName.empty()) return;
    CComPtr<CJovItem> hovered = Find(m_hoverName);
    if (!hovered) {
        m_hoverName.clear();
    } else if (!hovered->IsActive()) {
        if (m_hoverName != m_highlightName) SetItemDarkness(hovered, kDimmed);
        m_hoverName.clear();
    }
}

void CDovivIconListCtrl::OnClick(POINT point) {
    const int row = HitRow(point);
    CComPtr<CJovItem> item = row >= 0 ? ItemOfRow(row) : CComPtr<CJovItem>();
    if (!item) return;
    // A click activates the item whatever its type; the type then decides what else happens.
    TRACE_POINT().Check(m_manager->Activate(item));
    switch (item->GetType()) {
        case JOV_DOWNLOADING: {
            auto* downloading = dynamic_cast<CDownloadingJov*>(item.p);
            const CommandState state = downloading != nullptr ? downloading->GetDownloadState() : CommandState::Failed;
            // A click retries a download that was cancelled or has failed. One that is waiting,
            // running or done is left alone.
            if (state == CommandState::Cancelled || state == CommandState::Failed)
                TRACE_POINT().Check(m_manager->Download(item));
            break;
        }
        case JOV_ANIMATION: {
            // One animation is highlighted at a time: the previous one is dimmed at once, and the
            // three seconds start afresh for the new one.
            if (!m_highlightName.empty()) {
                StopTimer(kHighlightTimer);
                if (CComPtr<CJovItem> previous = Find(m_highlightName)) SetItemDarkness(previous, kDimmed);
            }
            m_highlightName = item->GetName();
            StartTimer(kHighlightTimer, 3000);
            break;
        }
        case JOV_GET_NEW_TOOLS:
            if (m_openNewToolsPage) m_openNewToolsPage();
            StartRefreshLoop();
            break;
        case JOV_BACK:
            // The list hides before its owner is told, and the return skips the redraw below,
            // which a hidden list does not need.
            ShowWindow(SW_HIDE);
            if (m_notify != nullptr) TRACE_POINT().Check(m_notify->OnBack());
            return;
        default: break;
    }
    // The calls above run code outside this class that may have closed the window.
    if (m_hWnd == nullptr) return;
    const int count = GetItemCount();
    if (count > 0) RedrawItems(0, count - 1);
    UpdateWindow();
}

void CDovivIconListCtrl::OnDoubleClick(POINT point) {
    const int row = HitRow(point);
    CComPtr<CJovItem> item = row >= 0 ? ItemOfRow(row) : CComPtr<CJovItem>();
    if (!item) return;
    TRACE_POINT().Check(m_manager->Animate(item));
}

// ---- Messages ----

LRESULT CDovivIconListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            // Ids outside this range are not this control's timers and go on to the base class.
            if (wParam >= kTipTimer && wParam <= kPulseTimer) {
                OnTimer(wParam);
                return 0;
            }
            break;
        case WM_MOUSEMOVE: {
            // The coordinates are signed: 0xFFFF means one pixel left of or above the window and
            // has to become -1, not 65535.
            const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            OnMouseMove(point);
            break;  // the list view tracks its hot item as well
        }
        case WM_SETCURSOR:
            // m_tipName is set while the mouse is over an item, so it decides on the hand cursor.
            // Returning TRUE keeps the list view from setting its own.
            if (!m_tipName.empty()) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        default: break;
    }
    return CNoFlickerListCtrl::WindowProc(message, wParam, lParam);
}

// Receives the notifications the list sends to its parent. TRUE ends the handling with `*result`
// as the answer; FALSE lets it go on.
BOOL CDovivIconListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_NOTIFY || lParam == 0) return CNoFlickerListCtrl::OnChildNotify(message, wParam, lParam, result);
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    switch (header->code) {
        case NM_CLICK:
            OnClick(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->ptAction);
            *result = 0;
            return TRUE;
        case NM_DBLCLK:
            OnDoubleClick(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->ptAction);
            *result = 0;
            return TRUE;
        case LVN_ITEMCHANGING: {
            // Rows are never selected.
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // A nonzero answer refuses the change. Only setting the selected state is refused;
            // clearing it, or a change of focus or image, passes.
            const bool selects = (change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_SELECTED) != 0;
            *result = selects ? TRUE : FALSE;
            return TRUE;
        }
        default: return FALSE;
    }
}

// ---- IJovList ----

std::string CDovivIconListCtrl::ErrorText() {
    std::string address = GetServerAddress();
    // The scheme has to go before the path is looked for, since its own slashes would be taken for
    // the start of the path. What remains is the host, with a port if there is one.
    const auto scheme = address.find("://");
    if (scheme != std::string::npos) address.erase(0, scheme + 3);
    const auto path = address.find('/');
    if (path != std::string::npos) address.erase(path);
    return "Error while getting data from " + address;
}

HRESULT CDovivIconListCtrl::OnError() {
    const std::string text = ErrorText();
    if (m_messageBox) m_messageBox(m_hWnd, text.c_str(), "ERROR", MB_OK);
    return S_OK;
}

HRESULT CDovivIconListCtrl::OnItemAdded(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    // S_FALSE tells the manager's side that this list does not show the type and no row was
    // touched.
    if (!IsTypeAccepted(item, m_types)) return S_FALSE;
    return AddItem(item);
}

HRESULT CDovivIconListCtrl::OnItemUpdated(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (!IsTypeAccepted(item, m_types)) return S_FALSE;
    // Repaints the row with the image it already has; the icon is not fetched again.
    RedrawRow(RowOf(item->GetName()));
    return S_OK;
}

HRESULT CDovivIconListCtrl::OnItemReplaced(CJovItem* oldItem, CJovItem* newItem) {
    if (oldItem == nullptr || newItem == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (!IsTypeAccepted(oldItem, m_types)) {
        SyncMaps();
        return S_FALSE;
    }
    // The new item takes over the active state, so the mouse handling goes on treating the row as
    // before.
    newItem->SetActive(oldItem->IsActive());
    // Old and new item may have different names. The row keeps its place and takes the new name,
    // because later lookups go by it.
    int row = RowOf(newItem->GetName());
    if (row < 0) row = RowOf(oldItem->GetName());
    if (row >= 0) m_rowNames[static_cast<size_t>(row)] = newItem->GetName();
    // Comes after the renaming, since the maps are built from the names.
    SyncMaps();
    const HRESULT hr = TRACE_POINT().Check(UpdateItemImage(newItem));
    RedrawRow(row);
    return hr;
}

HRESULT CDovivIconListCtrl::OnItemActivated(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (!IsTypeAccepted(item, m_types)) return S_FALSE;
    // Brings the icon to full brightness in steps; OnItemDeactivated takes it back to the hovered
    // or resting level.
    return FadeIn(item);
}

HRESULT CDovivIconListCtrl::OnItemDeactivated(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (!IsTypeAccepted(item, m_types)) return S_FALSE;
    return FadeOut(item);
}

HRESULT CDovivIconListCtrl::OnItemRemoved(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (!IsTypeAccepted(item, m_types)) {
        // The manager's indexes behind the item have moved even though no row goes here.
        SyncMaps();
        return S_FALSE;
    }
    return RemoveItem(item);
}

HRESULT CDovivIconListCtrl::Clear() {
    // The control has to let go of the image list before the list is destroyed below, or it would
    // keep a dead handle.
    SetImageList(nullptr, LVSIL_NORMAL);
    DeleteAllItems();
    m_images.reset();
    // The new list holds just the fixed frames, so rows added later get slots of their own again
    // behind them.
    MakeImageList();
    // Nothing is shown, so nothing is mapped; the icon cache stays.
    m_rowNames.clear();
    m_rowMap.clear();
    m_indexMap.clear();
    return S_OK;
}
