/*
 * Picks the tooltip text and icon from the link state and the face flag. The texts are string
 * literals, so the returned pointer stays valid for the program's whole run.
 */
#include "jovixserv/app/TrayState.h"

#include "jovixserv/app/AppResources.h"

TrayState ChooseTrayState(int linkState, bool faceFound) {
    switch (linkState) {
        case 2:
            return faceFound ? TrayState{"Didi Connected\nFace found", IDI_LINK_FACE_FOUND}
                             : TrayState{"Didi Connected\nFace lost", IDI_LINK_FACE_LOST};
        case 3:
            return faceFound ? TrayState{"Didi Running\nFace found", IDI_LINK_FACE_FOUND}
                             : TrayState{"Didi Running\nFace lost", IDI_LINK_FACE_LOST};
        // State 1 with a face, for example, gives plain "Face found" with IDI_FACE_FOUND.
        default:
            return faceFound ? TrayState{"Face found", IDI_FACE_FOUND} : TrayState{"Face lost", IDI_TRAY};
    }
}
