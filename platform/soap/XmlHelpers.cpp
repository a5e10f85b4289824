/*
 * Wraps the libxml2 calls that the SOAP readers need, so that they deal in std::string and owned
 * documents. ParseXml yields the document, the lookup functions step through its nodes, and the
 * text functions copy content out. Node pointers belong to the document and become invalid once
 * its XmlDocPtr is gone.
 */
#include "platform/soap/XmlHelpers.h"

#include <libxml/parser.h>

#include <climits>
#include <cstring>

#include "platform/xml/LibxmlErrorCapture.h"

namespace platform::soap {

XmlDocPtr ParseXml(std::string_view text) {
    // xmlReadMemory takes the size as an int, so a longer text would be cut or turn negative in
    // the cast.
    if (text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    const LibxmlErrorCapture quiet;  // a broken answer is a failed call, never text on stderr
    XmlDocPtr doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return nullptr;
    // A document type could declare entities, so any sign of one rejects the document; the
    // XmlDocPtr frees it on return.
    if (doc->intSubset != nullptr || doc->extSubset != nullptr) return nullptr;
    for (xmlNode* node = doc->children; node != nullptr; node = node->next)
        if (node->type == XML_DTD_NODE) return nullptr;
    return doc;
}

// Compares the name without its prefix. An empty `ns` matches any namespace, while a given one
// fails for an element that has none.
bool IsElement(const xmlNode* node, std::string_view ns, std::string_view localName) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE) return false;
    if (localName != reinterpret_cast<const char*>(node->name)) return false;
    if (ns.empty()) return true;
    return node->ns != nullptr && node->ns->href != nullptr && ns == reinterpret_cast<const char*>(node->ns->href);
}

// Looks at direct children only. A null parent gives null, which lets lookups be nested without
// checks in between.
xmlNode* FirstChild(const xmlNode* parent, std::string_view ns, std::string_view localName) {
    if (parent == nullptr) return nullptr;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (IsElement(child, ns, localName)) return child;
    return nullptr;
}

// The search starts after `node`, which must not be null here.
xmlNode* NextSibling(const xmlNode* node, std::string_view ns, std::string_view localName) {
    for (xmlNode* next = node->next; next != nullptr; next = next->next)
        if (IsElement(next, ns, localName)) return next;
    return nullptr;
}

// A missing attribute and an empty one both give an empty string. libxml2 returns an allocated
// copy, hence the xmlFree.
std::string Attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Joins the text of all descendants with entities resolved; a null node gives an empty string.
std::string TextOf(const xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    if (value == nullptr) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// "tns:Save" gives "Save", and a name without a colon comes back whole. The view points into the
// argument's characters and must not outlive them.
std::string_view LocalPart(std::string_view qname) {
    const size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string EscapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // A parser turns a bare carriage return into a line feed, so it only survives as a
            // character reference.
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace platform::soap
