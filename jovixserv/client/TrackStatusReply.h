// The reply of GetLibraryItemStatus as the library dialog reads it: per track (a child
// element of the root, carrying "client_id"), whether the user bought it (an element
// below it with name "track_bought" and value "1") and whether the user authored it (an
// element below it with name "track_author" and the user's name as value). The user's
// name is compared as text and never becomes part of a query.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/HResult.h"

struct TrackStatus {
    std::wstring clientId;
    bool bought = false;
    bool authored = false;
    bool operator==(const TrackStatus&) const = default;
};

// E_INVALIDARG for an empty reply, E_FAIL for one that does not parse.
HRESULT ReadTrackStatusReply(const wchar_t* reply, const wchar_t* userName, std::vector<TrackStatus>* tracks);
