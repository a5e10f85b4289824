/*
 * Parses the XML answer of a recording search into track results with libxml2.
 * ParseRecordingSearch first rejects answers with the wrong overall shape by throwing, then walks
 * the recording list and skips single entries it cannot use. Elements are matched by namespace
 * address as well as name, so the prefixes in the answer do not matter. The document and the
 * attribute texts are held by smart pointers, which free them when an exception leaves the
 * function.
 */
#include "platform/musicbrainz/ResponseParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/musicbrainz/WebServiceError.h"
#include "platform/xml/LibxmlErrorCapture.h"

namespace MusicBrainz {

namespace {

constexpr const char* kMetadataNs = "http://musicbrainz.org/ns/mmd-2.0#";
constexpr const char* kExtensionNs = "http://musicbrainz.org/ns/ext#-2.0";

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XmlCharFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlCharFree>;

bool IsElement(const xmlNode* node, const char* name) {
    // The type is tested first because the name and namespace are only meaningful here for
    // elements; one without a namespace never matches.
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0 && node->ns != nullptr &&
           xmlStrcmp(node->ns->href, BAD_CAST kMetadataNs) == 0;
}

const xmlNode* FindChild(const xmlNode* parent, const char* name) {
    for (const xmlNode* child = parent->children; child; child = child->next)
        if (IsElement(child, name)) return child;
    return nullptr;
}

int ReadScore(xmlNode* recording) {
    const XmlText text(xmlGetNsProp(recording, BAD_CAST "score", BAD_CAST kExtensionNs));
    if (!text) return 0;
    const char* begin = reinterpret_cast<const char*>(text.get());
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    // The whole text must be a number that fits an int: "97" gives 97, while "", "9x" and "-1"
    // give 0. A bad score does not drop the recording.
    if (end == begin || *end != '\0' || value < 0 || value > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(value);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool IsMusicBrainzId(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The dashes follow from the group lengths: 8, then 8+1+4 = 13, 18 and 23. 32 digits and 4
        // dashes make the 36 characters.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !IsHex(text[i])) return false;
    }
    return true;
}

TrackResultList ParseRecordingSearch(std::string_view xml) {
    // libxml2 takes the length as an int; without this check the cast below could change it.
    if (xml.size() > static_cast<size_t>(std::numeric_limits<int>::max())) throw ResponseError("answer too large");
    const platform::LibxmlErrorCapture quiet;  // a broken answer is a ResponseError, never text on stderr
    const std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (!doc) throw ResponseError("the answer is not well-formed XML");
    // The service never sends a document type; one that comes could only declare entities.
    if (doc->intSubset != nullptr || doc->extSubset != nullptr) throw ResponseError("the answer has a DTD");
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || !IsElement(root, "metadata")) throw ResponseError("the answer has no metadata element");
    const xmlNode* list = FindChild(root, "recording-list");
    // A missing list is an error, but an empty one is a valid answer with no hits.
    if (!list) throw ResponseError("the answer has no recording list");

    TrackResultList results;
    for (xmlNode* child = list->children; child; child = child->next) {
        // Whitespace between the elements also appears as child nodes and is skipped here.
        if (!IsElement(child, "recording")) continue;
        const XmlText id(xmlGetNoNsProp(child, BAD_CAST "id"));
        if (!id) continue;
        const std::string recording(reinterpret_cast<const char*>(id.get()));
        if (!IsMusicBrainzId(recording)) continue;
        results.push_back(std::make_unique<TrackResult>(Track(kTrackIdPrefix + recording), ReadScore(child)));
    }
    return results;
}

}  // namespace MusicBrainz
