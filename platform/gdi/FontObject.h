/*
 * Pairs a requested LOGFONTW with the Font resolved from it at construction: LogFont returns the
 * request unchanged, Get the font that measures and renders.
 */
#pragma once

#include <memory>

#include "platform/gdi/Font.h"
#include "platform/gdi/GdiObject.h"

namespace platform {

class FontObject : public GdiObject {
public:
    explicit FontObject(const LOGFONTW& logFont) : m_logFont(logFont), m_font(Font::Create(logFont)) {}
    UINT Kind() const override { return OBJ_FONT; }
    const LOGFONTW& LogFont() const { return m_logFont; }
    const Font& Get() const { return *m_font; }

private:
    LOGFONTW m_logFont;
    std::shared_ptr<Font> m_font;
};

}  // namespace platform
