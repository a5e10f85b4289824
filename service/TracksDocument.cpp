/*
 * Turns the XML of a tracks document into TrackEntry values and writes answers back as XML. Each
 * track's name/value attributes are first collected into a map, from which the fields of the
 * requested operation are picked. A format error throws a client fault, so a caller gets either
 * the whole list or nothing.
 */
#include "service/TracksDocument.h"

#include <map>

#include "service/SoapFault.h"
#include "service/SoapRequest.h"
#include "service/WireContract.h"
#include "service/XmlDoc.h"
#include "service/XmlWriter.h"

namespace service {
namespace {

// Compares the local name only; the element's namespace is not looked at.
bool Named(const xmlNode* node, std::string_view localName) {
    return node && node->type == XML_ELEMENT_NODE && localName == reinterpret_cast<const char*>(node->name);
}

[[noreturn]] void Bad(const std::string& text) { throw SoapFault::Client("BadTracksDocument", text); }

}  // namespace

std::vector<TrackEntry> ReadTracksDocument(std::string_view text, bool forStatus) {
    std::string error;
    auto doc = XmlDoc::Parse(text, error);
    if (!doc) Bad("The tracks document is not XML: " + error);
    if (!Named(doc->Root(), "didi_tracks")) Bad("The tracks document's root is not didi_tracks");

    std::vector<TrackEntry> tracks;
    for (const xmlNode* t = XmlDoc::FirstElementChild(doc->Root()); t; t = XmlDoc::NextElement(t)) {
        if (!Named(t, "track")) Bad("Unexpected element in the tracks document");
        TrackEntry entry;
        auto clientId = XmlDoc::Attribute(t, "client_id");
        if (!clientId) Bad("A track has no client_id");
        entry.clientId = *clientId;
        // The transparent comparator lets the lookup below use a string_view without building a
        // string.
        std::map<std::string, std::string, std::less<>> values;
        for (const xmlNode* a = XmlDoc::FirstElementChild(t); a; a = XmlDoc::NextElement(a)) {
            auto name = XmlDoc::Attribute(a, "name");
            auto value = XmlDoc::Attribute(a, "value");
            if (!Named(a, "attribute") || !name || !value) Bad("A track holds something other than attributes");
            values.emplace(*name, *value);  // the first value of a name counts
        }
        // A missing attribute reads as empty text, so the checks below treat absent and empty
        // alike.
        auto get = [&](std::string_view key) {
            auto it = values.find(key);
            return it == values.end() ? std::string() : it->second;
        };
        entry.tagHash = get("cml_tag_id_hash");
        if (entry.tagHash.empty()) Bad("A track has no cml_tag_id_hash");
        // A status request ignores any operation the track names and keeps only its client id and
        // tag hash.
        if (forStatus) {
            entry.operation = TrackOperation::Status;
        } else {
            const std::string operation = get("cml_track_operation");
            // No operation means a catalogue update. Its four descriptive fields are optional here
            // and stay empty when not sent.
            if (operation.empty()) {
                entry.operation = TrackOperation::Update;
                entry.artist = get("cml_didi_artist");
                entry.album = get("cml_didi_album");
                entry.year = get("cml_didi_year");
                entry.name = get("cml_didi_name");
            } else if (operation == "add_user_tool") {
                entry.operation = TrackOperation::AddUserTool;
            } else if (operation == "add_track_map") {
                entry.operation = TrackOperation::AddTrackMap;
                // Missing, non-numeric, zero and negative ids are all refused, so an AddTrackMap
                // entry always carries an id of at least 1.
                auto id = ParseXsdInt(get("accessory_id"));
                if (!id || *id <= 0) Bad("add_track_map needs a positive accessory_id");
                entry.accessoryId = *id;
            } else {
                Bad("Unknown cml_track_operation " + operation);
            }
        }
        tracks.push_back(std::move(entry));
    }
    return tracks;
}

// Writes one track element per answer in the order given, with its client_id, so the receiver can
// match answers to its own tracks.
std::string WriteTracksAnswer(const std::vector<TrackAnswer>& tracks) {
    XmlWriter w;
    w.Start({}, "didi_tracks", kTracksNamespace);
    for (const auto& t : tracks) {
        w.Start("track").Attribute("client_id", t.clientId);
        for (const auto& [name, value] : t.attributes) w.Start("attribute").Attribute("name", name).Attribute("value", value).End();
        w.End();
    }
    return w.Finish();
}

}  // namespace service
