// The strip's layout as the decoder sees it: the grey level that splits black from white, the
// grid's size and the marker's runs and edges.
#pragma once

#include <array>

#include "jovixserv/engine/records/CodeStripGeometry.h"
#include "outside/rodaraduvid/StripLocation.h"

namespace rodaraduvid {

// Pixels are judged by the sum of their three colour bytes against the middle grey.
constexpr int kThreshold = 383;           // sum >= kThreshold is white
constexpr double kEdgeLevel = 382.5;      // where an edge crosses between two pixels
constexpr int kColumns = CodeStripGeometry::kBitsPerRow;
constexpr int kRows = CodeStripGeometry::kRowCount;
constexpr int kMarkerBits = 32;

// The marker 0F 35 47 1D as runs of equal bits. Its first run (black, bits 0-3) may
// merge with the dark picture before it and its last (white, bit 31) with the check
// value, so a search matches the 14 runs between them: bits 4 to 30.
constexpr std::array<int, 14> kMarkerRuns = {4, 2, 2, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 1};
constexpr int kMarkerRunBits = 27;
constexpr int kMarkerRunStart = 4;
// The marker's middle column: grids are turned about it, where the marker pins them best.
constexpr double kMarkerMiddle = 17.5;
// Bit boundaries inside the marker where the colour changes.
constexpr std::array<int, 15> kMarkerEdges = {4, 8, 10, 12, 13, 14, 15, 16, 17, 18, 21, 24, 27, 30, 31};

// True when every column centre of the strip lies inside the picture's width.
inline bool FitsWidth(const StripLocation& location, int width) {
    return location.left >= 0 && location.pitch > 0 && location.left + (kColumns - 0.5) * location.pitch < width;
}

}  // namespace rodaraduvid
