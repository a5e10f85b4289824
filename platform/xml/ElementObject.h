// An element node.
#pragma once

#include "platform/xml/OwnedNode.h"

namespace platform {

// Adds attribute access by qualified name to what OwnedNode provides for a node. The tag name
// comes from NodeName, so an element with prefix p and name item reports "p:item".
class ElementObject : public OwnedNode<IXMLDOMElement> {
public:
    ElementObject(DocumentObject* owner, IXMLDOMDocument2* ref, DocumentTree* tree, xmlNodePtr node)
        : OwnedNode(owner, ref, tree, node, IID_IXMLDOMElement) {}
    HRESULT get_tagName(std::wstring* name) override { return NodeName(name); }
    HRESULT getAttribute(const wchar_t* name, std::wstring* value) override;
    HRESULT setAttribute(const wchar_t* name, const wchar_t* value) override;
    HRESULT removeAttribute(const wchar_t* name) override;
};

}  // namespace platform
