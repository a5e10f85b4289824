// Query: the searches of the MusicBrainz web service.
#pragma once

#include <string>

#include "platform/musicbrainz/TrackFilter.h"
#include "platform/musicbrainz/TrackResult.h"
#include "platform/musicbrainz/WebService.h"
#include "platform/musicbrainz/WebServiceError.h"

namespace MusicBrainz {

class Query {
public:
    // Without a web service object the default one (the public service) is used.
    // `clientId` is accepted for compatibility and not sent.
    explicit Query(const WebService* service = nullptr, std::string clientId = "");

    // A recording search with the filter's fields and limit. A filter whose fields are
    // all empty sends nothing and gives no results. Throws WebServiceError and
    // ResponseError (see WebService::Get and ParseRecordingSearch).
    TrackResultList getTracks(const TrackFilter* filter) const;

private:
    WebService m_default;
    const WebService* m_service;
};

}  // namespace MusicBrainz
