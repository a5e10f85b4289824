// A parsed XML document read safely: no network, no entity expansion and no document
// type declarations at all (outside input must not reach files, hosts or expand itself).
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace service {

class XmlDoc {
public:
    // Elements and attributes a document may hold unless the caller says otherwise.
    static constexpr size_t kMaxNodes = 200'000;

    // The document, or nothing with the parser's message in error. A document of more
    // than maxNodes elements and attributes is refused as it is read.
    static std::optional<XmlDoc> Parse(std::string_view text, std::string& error, size_t maxNodes = kMaxNodes);

    xmlNode* Root() const { return xmlDocGetRootElement(m_doc.get()); }

    // Helpers over nodes of any document.
    static bool IsElement(const xmlNode* node, std::string_view ns, std::string_view localName);
    static std::string_view NamespaceOf(const xmlNode* node);
    static std::string Text(const xmlNode* node);
    static std::optional<std::string> Attribute(const xmlNode* node, const char* name);
    static const xmlNode* FirstElementChild(const xmlNode* node);
    static const xmlNode* NextElement(const xmlNode* node);

private:
    struct Free {
        void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
    };
    explicit XmlDoc(xmlDoc* doc) : m_doc(doc) {}
    std::unique_ptr<xmlDoc, Free> m_doc;
};

}  // namespace service
