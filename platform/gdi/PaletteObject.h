#pragma once

#include <vector>

#include "platform/gdi/GdiObject.h"

namespace platform {

// A logical palette. Every surface here holds true colour, so a palette only keeps its entries.
class PaletteObject : public GdiObject {
public:
    explicit PaletteObject(std::vector<PALETTEENTRY> entries) : m_entries(std::move(entries)) {}
    UINT Kind() const override { return OBJ_PAL; }
    const std::vector<PALETTEENTRY>& Entries() const { return m_entries; }

private:
    std::vector<PALETTEENTRY> m_entries;
};

}  // namespace platform
