#include "platform/xml/XmlSerializer.h"

#include <libxml/xmlsave.h>

#include <memory>

namespace platform {
namespace {

struct BufferFree {
    void operator()(xmlBufferPtr p) const { xmlBufferFree(p); }
};

HRESULT SerializeOne(xmlNodePtr node, std::string* text) {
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
