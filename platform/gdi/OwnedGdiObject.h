// An owned GDI object (a pen, brush, font, bitmap, region or palette), deleted with
// DeleteObject when its owner lets it go: platform::OwnedGdiObject<HFONT> font(CreateFontW(...)).
#pragma once

#include <memory>
#include <type_traits>

#include "platform/gdi/Gdi.h"

namespace platform {

struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};

template <class Handle>
using OwnedGdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

}  // namespace platform
