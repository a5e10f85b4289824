// Drawing objects behind HGDIOBJ handles. A handle names one object in the process's
// table of drawing objects; values are never reused, so a stale handle is refused
// instead of reaching a newer object. Stock objects live for the whole process.
#pragma once

#include <memory>

#include "platform/gdi/GdiTypes.h"

namespace platform {

class GdiObject {
public:
    virtual ~GdiObject() = default;
    // OBJ_BITMAP, OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_REGION, OBJ_PAL, OBJ_DC or OBJ_MEMDC.
    virtual UINT Kind() const = 0;
};

HGDIOBJ InsertGdiObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> LookupGdiObject(HGDIOBJ handle);
// Drops the handle; false for stock objects and handles that are not open.
bool RemoveGdiObject(HGDIOBJ handle);
bool IsStockObject(HGDIOBJ handle);
// The stock object of that index (WHITE_BRUSH ... DC_PEN), or null.
HGDIOBJ StockObjectHandle(int index);
// The 1 x 1 bitmap that a new memory device context holds.
HGDIOBJ DefaultBitmapHandle();

template <typename T>
std::shared_ptr<T> LookupGdiAs(HGDIOBJ handle) {
    return std::dynamic_pointer_cast<T>(LookupGdiObject(handle));
}

}  // namespace platform
