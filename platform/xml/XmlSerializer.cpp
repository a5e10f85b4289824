#include "platform/xml/XmlSerializer.h"

#include <libxml/xmlsave.h>

#include <memory>
#include <string_view>
#include <vector>

namespace platform {
namespace {

struct BufferFree {
    void operator()(xmlBufferPtr p) const { xmlBufferFree(p); }
};

// libxml2 writes the default values of attribute declarations as they are kept, with a '<'
// that the parser decoded from "&lt;" written back bare, and such a document does not load
// again. While it lives, every default value of the DTD's attribute declarations is
// swapped for one with '<' escaped ('&' in a kept value always begins a reference, and the
// quotes are chosen by the writer).
class EscapedAttributeDefaults {
public:
    explicit EscapedAttributeDefaults(xmlNodePtr node) {
        if (node->type != XML_DTD_NODE) return;
        for (xmlNodePtr child = node->children; child; child = child->next) {
            if (child->type != XML_ATTRIBUTE_DECL) continue;
            auto* decl = reinterpret_cast<xmlAttributePtr>(child);
            if (decl->defaultValue == nullptr) continue;
            const std::string_view value(reinterpret_cast<const char*>(decl->defaultValue));
            if (value.find('<') == std::string_view::npos) continue;
            std::string escaped;
            for (const char c : value) {
                if (c == '<')
                    escaped += "&lt;";
                else
                    escaped += c;
            }
            m_swapped.push_back({decl, decl->defaultValue, std::move(escaped)});
        }
        for (Swap& swap : m_swapped) swap.decl->defaultValue = reinterpret_cast<const xmlChar*>(swap.escaped.c_str());
    }
    ~EscapedAttributeDefaults() {
        for (Swap& swap : m_swapped) swap.decl->defaultValue = swap.kept;
    }
    EscapedAttributeDefaults(const EscapedAttributeDefaults&) = delete;
    EscapedAttributeDefaults& operator=(const EscapedAttributeDefaults&) = delete;

private:
    struct Swap {
        xmlAttributePtr decl;
        const xmlChar* kept;
        std::string escaped;
    };
    std::vector<Swap> m_swapped;
};

HRESULT SerializeOne(xmlNodePtr node, std::string* text) {
    const EscapedAttributeDefaults escaped(node);
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    if (!buffer) return E_OUTOFMEMORY;
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (save == nullptr) return E_OUTOFMEMORY;
    const long written = xmlSaveTree(save, node);
    if (xmlSaveClose(save) < 0 || written < 0) return E_FAIL;
    std::string markup(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<size_t>(xmlBufferLength(buffer.get())));
    if (node->type == XML_ATTRIBUTE_NODE && !markup.empty() && markup.front() == ' ') markup.erase(0, 1);
    text->append(markup);
    return S_OK;
}

}  // namespace

HRESULT SerializeXml(xmlNodePtr node, std::string* text) {
    text->clear();
    if (node->type != XML_DOCUMENT_NODE) return SerializeOne(node, text);
    for (xmlNodePtr child = node->children; child; child = child->next) {
        const HRESULT hr = SerializeOne(child, text);
        if (FAILED(hr)) return hr;
        text->append("\r\n");
    }
    return S_OK;
}

}  // namespace platform
