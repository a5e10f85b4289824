// The caption bar that the display draws itself for a captioned window that no window
// manager decorates: a bar above the window with its title and, for a window with a system
// menu, a close box at the right end. It follows the look of our skinned frames (the
// Sky-to-Harbour header, a Night outline, a Glint line, Snow text, the close box as a
// skinned button). Internal to the window area.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/Surface.h"
#include "platform/gdi/GdiTypes.h"

namespace platform {

// The state a close box is drawn in.
enum class CloseBoxState { Normal, Hot, Pressed };

struct CaptionBar {
    static constexpr int kHeight = 22;  // pixels, above the window
    static constexpr int kBox = 16;     // the close box's side

    // The close box in bar coordinates, for a bar `width` pixels wide.
    static RECT CloseBox(int width);
    // The bar's picture, `width` x kHeight, opaque.
    static std::shared_ptr<Surface> Draw(int width, const std::wstring& title, bool closeBox, CloseBoxState state);
};

}  // namespace platform
