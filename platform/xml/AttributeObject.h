// An attribute node.
#pragma once

#include "platform/xml/OwnedNode.h"

namespace platform {

// Presents a libxml2 node as a DOM attribute: it keeps no state of its own and forwards the name
// and value calls to NodeName, Text and PutText, returning their HRESULT unchanged.
class AttributeObject : public OwnedNode<IXMLDOMAttribute> {
public:
    AttributeObject(DocumentObject* owner, IXMLDOMDocument2* ref, DocumentTree* tree, xmlNodePtr node)
        : OwnedNode(owner, ref, tree, node, IID_IXMLDOMAttribute) {}
    HRESULT get_name(std::wstring* name) override { return NodeName(name); }
    HRESULT get_value(std::wstring* value) override { return Text(value); }
    HRESULT put_value(const wchar_t* value) override { return PutText(value); }
};

}  // namespace platform
