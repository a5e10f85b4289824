// A text node.
#pragma once

#include "platform/xml/OwnedNode.h"

namespace platform {

// Exposes a text node by answering get_data from the shared Text operation, on top of the document
// reference held by OwnedNode.
class TextObject : public OwnedNode<IXMLDOMText> {
public:
    TextObject(DocumentObject* owner, IXMLDOMDocument2* ref, DocumentTree* tree, xmlNodePtr node)
        : OwnedNode(owner, ref, tree, node, IID_IXMLDOMText) {}
    HRESULT get_data(std::wstring* data) override { return Text(data); }
};

}  // namespace platform
