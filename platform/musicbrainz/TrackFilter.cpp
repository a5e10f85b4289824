/*
 * Builds the search text by adding one quoted clause for each field that is set, joined with AND.
 */
#include "platform/musicbrainz/TrackFilter.h"

namespace MusicBrainz {

namespace {

void AddClause(std::string& query, const char* field, const std::string& value) {
    if (value.empty()) return;
    if (!query.empty()) query += " AND ";
    query += field;
    query += ":\"";
    for (const char c : value) {
        // The backslash keeps a quote in the value from ending the clause early: a"b becomes a\"b.
        if (c == '"' || c == '\\') query += '\\';
        query += c;
    }
    query += '"';
}

}  // namespace

std::string TrackFilter::BuildSearchQuery() const {
    std::string query;
    AddClause(query, "artist", m_artist);
    AddClause(query, "recording", m_title);
    AddClause(query, "release", m_release);
    return query;
}

}  // namespace MusicBrainz
