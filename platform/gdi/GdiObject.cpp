/*
 * Maps numeric handles to shared drawing objects through one process-wide table that is built on
 * first use. Stock objects get fixed low numbers while the table is built, and inserted objects
 * get rising numbers from a separate, higher range. The free functions at the end forward to the
 * table; a lookup hands out shared ownership, so an object one caller has found outlives the
 * removal of its handle by another. A mutex guards the map and the counter, while the stock array
 * is read without it because it does not change after construction.
 */
#include "platform/gdi/GdiObject.h"

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/BitmapObject.h"
#include "platform/gdi/BrushObject.h"
#include "platform/gdi/FontObject.h"
#include "platform/gdi/PaletteObject.h"
#include "platform/gdi/PenObject.h"
#include "platform/gdi/RegionObject.h"

namespace platform {
namespace {

// DC_PEN (19) is the highest stock index, so the count is 20 and index 20 is free for the default
// bitmap. A stock constant added above DC_PEN has to raise this count, or it would share the
// bitmap's index.
constexpr int kStockCount = DC_PEN + 1;
constexpr int kDefaultBitmapIndex = kStockCount;  // the 1 x 1 bitmap of a new memory device context

class HandleTable {
public:
    // Needs no lock, since no other thread can reach the table before Table() has finished
    // building it. A handle is kStockBase + 4 * index: WHITE_BRUSH (0) becomes 0x1000, DC_PEN (19)
    // 0x104C and the default bitmap (20) 0x1050. Indices for which MakeStock gives null are
    // skipped and stay null in m_stock.
    HandleTable() {
        for (int i = 0; i <= kDefaultBitmapIndex; ++i) {
            std::shared_ptr<GdiObject> object = MakeStock(i);
            if (!object) continue;
            const std::uintptr_t value = kStockBase + static_cast<std::uintptr_t>(i) * 4;
            m_objects.emplace(value, std::move(object));
            m_stock[i] = reinterpret_cast<HGDIOBJ>(value);
        }
    }

    HGDIOBJ Insert(std::shared_ptr<GdiObject> object) {
        std::lock_guard lock(m_mutex);
        const std::uintptr_t value = m_next;
        m_next += 4;
        m_objects.emplace(value, std::move(object));
        return reinterpret_cast<HGDIOBJ>(value);
    }

    std::shared_ptr<GdiObject> Lookup(HGDIOBJ handle) {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == m_objects.end() ? nullptr : it->second;
    }

    bool Remove(HGDIOBJ handle) {
        if (IsStock(handle)) return false;
        // Locals are destroyed in reverse order, so declaring this ahead of the lock makes it
        // release its object after the unlock. An object destructor that called back into the
        // table would otherwise wait on a mutex its own thread holds.
        std::shared_ptr<GdiObject> doomed;  // destroyed outside the lock
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_objects.end()) return false;
        doomed = std::move(it->second);
        m_objects.erase(it);
        return true;
    }

    // Judges the number alone, without the map or the lock, so it is also true for an index in the
    // range that has no object, such as 9 (0x1024).
    bool IsStock(HGDIOBJ handle) const {
        const auto value = reinterpret_cast<std::uintptr_t>(handle);
        return value >= kStockBase && value <= kStockBase + kDefaultBitmapIndex * 4;
    }

    HGDIOBJ Stock(int index) const { return index >= 0 && index <= kDefaultBitmapIndex ? m_stock[index] : nullptr; }

private:
    static constexpr std::uintptr_t kStockBase = 0x1000;

    static std::shared_ptr<GdiObject> MakeBrush(UINT style, COLORREF color) {
        return std::make_shared<BrushObject>(LOGBRUSH{style, color, 0});
    }
    static std::shared_ptr<GdiObject> MakePen(int style, COLORREF color) {
        return std::make_shared<PenObject>(LOGPEN{static_cast<UINT>(style), {1, 0}, color});
    }
    static std::shared_ptr<GdiObject> MakeFont(LONG height, LONG weight) {
        LOGFONTW lf{};
        lf.lfHeight = height;
        lf.lfWeight = weight;
        std::wcscpy(lf.lfFaceName, L"Sans");
        return std::make_shared<FontObject>(lf);
    }

    static std::shared_ptr<GdiObject> MakeStock(int index) {
        switch (index) {
            case WHITE_BRUSH: return MakeBrush(BS_SOLID, RGB(255, 255, 255));
            case LTGRAY_BRUSH: return MakeBrush(BS_SOLID, RGB(192, 192, 192));
            case GRAY_BRUSH: return MakeBrush(BS_SOLID, RGB(128, 128, 128));
            case DKGRAY_BRUSH: return MakeBrush(BS_SOLID, RGB(64, 64, 64));
            case BLACK_BRUSH: return MakeBrush(BS_SOLID, RGB(0, 0, 0));
            case NULL_BRUSH: return MakeBrush(BS_NULL, 0);
            case WHITE_PEN: return MakePen(PS_SOLID, RGB(255, 255, 255));
            case BLACK_PEN: return MakePen(PS_SOLID, RGB(0, 0, 0));
            case NULL_PEN: return MakePen(PS_NULL, 0);
            case SYSTEM_FONT: return MakeFont(-13, FW_BOLD);
            case DEFAULT_GUI_FONT: return MakeFont(-11, FW_NORMAL);
            case DEFAULT_PALETTE: return std::make_shared<PaletteObject>(std::vector<PALETTEENTRY>{});
            // The DC brush and pen take their colour from the device context.
            case DC_BRUSH: return MakeBrush(BS_SOLID, RGB(255, 255, 255));
            case DC_PEN: return MakePen(PS_SOLID, RGB(0, 0, 0));
            case kDefaultBitmapIndex: return std::make_shared<BitmapObject>(Surface::Create(1, 1));
            default: return nullptr;
        }
    }

    std::mutex m_mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<GdiObject>> m_objects;  // guarded by m_mutex
    // Starts far above the last stock value, 0x1050, so inserted handles (0x100000, 0x100004, ...)
    // fall outside the range IsStock tests.
    std::uintptr_t m_next = 0x100000;                                          // guarded by m_mutex
    std::array<HGDIOBJ, kDefaultBitmapIndex + 1> m_stock{};  // set by the constructor, constant after
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable();  // lives as long as the process
    return *table;
}

}  // namespace

HGDIOBJ InsertGdiObject(std::shared_ptr<GdiObject> object) { return Table().Insert(std::move(object)); }
std::shared_ptr<GdiObject> LookupGdiObject(HGDIOBJ handle) { return Table().Lookup(handle); }
bool RemoveGdiObject(HGDIOBJ handle) { return Table().Remove(handle); }
bool IsStockObject(HGDIOBJ handle) { return Table().IsStock(handle); }
HGDIOBJ StockObjectHandle(int index) { return Table().Stock(index); }
HGDIOBJ DefaultBitmapHandle() { return Table().Stock(kDefaultBitmapIndex); }

std::optional<Region> RegionOfHandle(HRGN handle) {
    auto object = LookupGdiAs<RegionObject>(handle);
    if (!object) return std::nullopt;
    return object->Get();
}

}  // namespace platform
