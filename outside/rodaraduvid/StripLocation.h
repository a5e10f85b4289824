// Where a strip was read in a picture: enough to read it again at the same place.
#pragma once

struct StripLocation {
    double left = 0;   // x of the left edge of strip column 0, in pixels
    double pitch = 0;  // pixels per strip column: the picture's scale against the frame
    int rows[3] = {};  // picture rows read for strip rows 2, 3 and 4
};
