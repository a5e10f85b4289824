// The skin of the editor's main frame: its nine bitmap parts and three title buttons,
// designed for a window of kFrameWidth x kFrameHeight (the parts' own sizes add a border).
#pragma once

#include "jovixserv/skin/SkinPart.h"

constexpr int kFrameWidth = 736;
constexpr int kFrameHeight = 512;
constexpr COLORREF kFrameKey = RGB(255, 0, 255);

struct FrameBitmapPart {
    WORD bitmap;
    RECT rect;  // -1: to the bitmap's own edge
    int horizontalAnchor;
    int verticalAnchor;
    int hitKind;
    int useKey;
};

// In the order added: the corners and edges, then the centre.
inline constexpr FrameBitmapPart kFrameBitmapParts[] = {
    {210, {0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1},                                  // top-left corner
    {209, {17, 0, kFrameWidth, -1}, SKIN_STRETCH, SKIN_TOP, SKIN_MOVE, 0},                     // top edge
    {211, {kFrameWidth, 0, -1, -1}, SKIN_RIGHT, SKIN_TOP, SKIN_RIGHT, 1},                      // top-right corner
    {207, {0, 22, -1, kFrameHeight}, SKIN_LEFT, SKIN_STRETCH, SKIN_MOVE, 0},                   // left edge
    {208, {kFrameWidth + 9, 22, -1, kFrameHeight}, SKIN_RIGHT, SKIN_STRETCH, SKIN_RIGHT, 0},   // right edge
    {203, {0, kFrameHeight, -1, -1}, SKIN_LEFT, SKIN_BOTTOM, SKIN_MOVE, 1},                    // bottom-left corner
    {202, {17, kFrameHeight, kFrameWidth, -1}, SKIN_STRETCH, SKIN_BOTTOM, SKIN_BOTTOM, 0},     // bottom edge
    {204, {kFrameWidth, kFrameHeight, -1, -1}, SKIN_RIGHT, SKIN_BOTTOM, SKIN_BOTTOM | SKIN_RIGHT, 1},  // bottom-right
    {205, {17, 22, kFrameWidth + 9, kFrameHeight}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0},  // centre
};

// The title buttons: 11 x 11 images, four to a bitmap (normal, pushed, hover, disabled).
constexpr int kFrameButtonImage = 11;

struct FrameButton {
    UINT id;
    const wchar_t* text;
    WORD bitmap;
    POINT at;
};

inline constexpr FrameButton kFrameButtons[] = {
    {1005, L"Close", 214, {kFrameWidth - 12, 4}},
    {1007, L"Minimize", 213, {kFrameWidth - 24, 8}},
    {1008, L"Help", 217, {kFrameWidth - 36, 4}},
};
