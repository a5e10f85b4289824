// Where a read of the strip looks (Geometry) and what it found there (Reading).
#pragma once

#include "jovixserv/engine/records/CodeStripPacket.h"

namespace rodaraduvid {

// A place to read a strip at: the column grid and the picture rows around the strip.
struct Geometry {
    double left = 0, pitch = 0;
    double middle = 0;   // picture y of the centre of strip row 3
    double rowStep = 0;  // picture rows per strip row, signed
};

// What a read found: the packet, how sure its least sure bit was, the strip's rows.
struct Reading {
    CodeStripPacket packet;
    double margin = 0;
    double error = 0;  // how far the picture is from the model, summed over the rows read
    Geometry geometry;
    int rows[3] = {};
};

}  // namespace rodaraduvid
