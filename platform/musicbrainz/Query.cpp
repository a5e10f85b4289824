/*
 * Turns a filter into a search request, sends it through the web service object and hands the body
 * to the parser.
 */
#include "platform/musicbrainz/Query.h"

#include "platform/musicbrainz/ResponseParser.h"

namespace MusicBrainz {

// A service passed in is kept by pointer and must outlive the Query.
Query::Query(const WebService* service, std::string) : m_service(service ? service : &m_default) {}

TrackResultList Query::getTracks(const TrackFilter* filter) const {
    if (!filter) return {};
    const std::string search = filter->BuildSearchQuery();
    if (search.empty()) return {};
    std::string path = "/ws/2/recording/?query=" + WebService::Escape(search);
    // Without a positive limit the parameter is left out and the service decides.
    if (filter->GetLimit() > 0) path += "&limit=" + std::to_string(filter->GetLimit());
    return ParseRecordingSearch(m_service->Get(path));
}

}  // namespace MusicBrainz
