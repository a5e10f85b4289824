// Where a strip was read in a picture: enough to read it again at the same place, and to
// turn picture coordinates into frame coordinates.
#pragma once

struct StripLocation {
    double left = 0;   // x of the left edge of strip column 0, in pixels
    double pitch = 0;  // pixels per strip column: the picture's scale against the frame
    int rows[3] = {};  // picture rows nearest the centres of strip rows 2, 3 and 4
    // Picture y (0 the top edge of row 0) of the centre of strip row 3, the frame's buffer row 3.
    double middle = 0;
    // Picture rows per frame buffer row: +pitch when the picture shows the frame bottom-up as
    // stored, -pitch when it shows it upright.
    double rowStep = 0;
};
