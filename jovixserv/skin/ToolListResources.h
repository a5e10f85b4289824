// Resource ids of the tool lists' artwork (res/dezodu/, docs/visual-style.md).
#pragma once

#include "platform/kernel/WinTypes.h"

// RT_BITMAP: the eight fixed 50 x 50 frames of the icon lists (400 x 50).
constexpr WORD IDB_TOOLLIST_FRAMES = 209;
// RT_BITMAP, 50 x 50: the fixed entries "Get New Tools!", connecting and "Back".
constexpr WORD IDB_TOOL_GET_NEW_TOOLS = 214;
constexpr WORD IDB_TOOL_CONNECTING = 220;
constexpr WORD IDB_TOOL_BACK = 233;
// RT_BITMAP, 50 x 50: the category icons of the container (237 is loaded but not shown).
constexpr WORD IDB_CATEGORY_FIRST = 234;
constexpr WORD IDB_CATEGORY_LAST = 237;
// "PNG", 50 x 50 with alpha: the frame drawn over every tool icon.
constexpr WORD IDP_TOOL_ICON_FRAME = 252;
