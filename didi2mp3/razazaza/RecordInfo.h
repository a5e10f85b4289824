// CRecordInfo: the fields of one library record.
#pragma once

#include "platform/com/ComBSTR.h"

struct CRecordInfo {
    CComBSTR ID;        // track identifier from the look-up; empty until identified
    CComBSTR FileName;  // full path of the music file
    CComBSTR Title;
    CComBSTR Album;
    CComBSTR Artist;
    CComBSTR Didi;  // the track's Didi document; empty when it has none
    LONG DidiServerID = 0;
    LONG Length = 0;  // whole seconds
    bool Registered = false;
};
