// Small helpers over libxml2 trees shared by the WSDL and envelope readers.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace platform::soap {

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses without network access, entity substitution or DTD loading; null for text that
// is not well-formed or that carries a document type declaration.
XmlDocPtr ParseXml(std::string_view text);

bool IsElement(const xmlNode* node, std::string_view ns, std::string_view localName);
// The first child element with that namespace and local name (any namespace when `ns` is
// empty), or null.
xmlNode* FirstChild(const xmlNode* parent, std::string_view ns, std::string_view localName);
xmlNode* NextSibling(const xmlNode* node, std::string_view ns, std::string_view localName);
std::string Attribute(const xmlNode* node, const char* name);
std::string TextOf(const xmlNode* node);
// The part of a qualified name after its prefix.
std::string_view LocalPart(std::string_view qname);
// Escapes text for element content and attribute values.
std::string EscapeXml(std::string_view text);

}  // namespace platform::soap
