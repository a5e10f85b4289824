// The node objects other than the document, one per node interface.
#pragma once

#include "platform/xml/OwnedNode.h"

namespace platform {

// Elements.
class ElementObject : public OwnedNode<IXMLDOMElement> {
public:
    // `owner` and `ref` must be the same document: `ref` is the counted reference that keeps the
    // plain pointer `owner` valid.
    ElementObject(DocumentObject* owner, IXMLDOMDocument2* ref, DocumentTree* tree, xmlNodePtr node)
        : OwnedNode(owner, ref, tree, node, IID_IXMLDOMElement) {}
    // The tag name is the node name, prefix included, so an element made as "p:c" gives "p:c".
    HRESULT get_tagName(std::wstring* name) override { return NodeName(name); }
    // A missing attribute gives S_FALSE and an empty value, so an attribute that is present but
    // empty differs only in the result code.
    HRESULT getAttribute(const wchar_t* name, std::wstring* value) override;
    // Invalid names, undeclared prefixes and the name "xmlns" are refused with E_FAIL.
    HRESULT setAttribute(const wchar_t* name, const wchar_t* value) override;
    // Removing an attribute that is not there gives S_FALSE.
    HRESULT removeAttribute(const wchar_t* name) override;
};

// Attributes.
class AttributeObject : public OwnedNode<IXMLDOMAttribute> {
public:
    AttributeObject(DocumentObject* owner, IXMLDOMDocument2* ref, DocumentTree* tree, xmlNodePtr node)
        : OwnedNode(owner, ref, tree, node, IID_IXMLDOMAttribute) {}
    HRESULT get_name(std::wstring* name) override { return NodeName(name); }
    // Reads through the same Text as get_text, so both give the unescaped value.
    HRESULT get_value(std::wstring* value) override { return Text(value); }
    // Writes through the same PutText as put_text, so the two cannot differ.
    HRESULT put_value(const wchar_t* value) override { return PutText(value); }
};

// Text nodes.
class TextObject : public OwnedNode<IXMLDOMText> {
public:
    TextObject(DocumentObject* owner, IXMLDOMDocument2* ref, DocumentTree* tree, xmlNodePtr node)
        : OwnedNode(owner, ref, tree, node, IID_IXMLDOMText) {}
    // The data of a text node is its text content, so this and get_text agree.
    HRESULT get_data(std::wstring* data) override { return Text(data); }
};

// Processing instructions.
class ProcessingInstructionObject : public OwnedNode<IXMLDOMProcessingInstruction> {
public:
    ProcessingInstructionObject(DocumentObject* owner, IXMLDOMDocument2* ref, DocumentTree* tree, xmlNodePtr node)
        : OwnedNode(owner, ref, tree, node, IID_IXMLDOMProcessingInstruction) {}
    // For `<?pi data?>` the target is the node name "pi" and the data is the text "data".
    HRESULT get_target(std::wstring* target) override { return NodeName(target); }
    HRESULT get_data(std::wstring* data) override { return Text(data); }
};

// Every other kind of node (comments, CDATA sections, entity references, DTDs).
class PlainNodeObject : public OwnedNode<IXMLDOMNode> {
public:
    // The IID is that of IXMLDOMNode itself, so these nodes answer to nothing more specific;
    // callers tell the kinds apart by get_nodeType.
    PlainNodeObject(DocumentObject* owner, IXMLDOMDocument2* ref, DocumentTree* tree, xmlNodePtr node)
        : OwnedNode(owner, ref, tree, node, IID_IXMLDOMNode) {}
};

}  // namespace platform
