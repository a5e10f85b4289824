// What every DOM node object shares: the libxml2 node it stands for and the tree that
// owns it. The node operations are implemented here once; NodeImpl puts them behind
// each node interface.
#pragma once

#include <libxml/tree.h>

#include "platform/xml/DocumentTree.h"
#include "platform/xml/MsXml.h"

namespace platform {

class DocumentObject;

class NodeBase {
public:
    xmlNodePtr Raw() const { return m_node; }
    DocumentTree* Tree() const { return m_tree; }
    virtual DocumentObject* Owner() = 0;

    // The object behind a node interface of ours; null for anything else.
    static NodeBase* From(IXMLDOMNode* node);
    // A new object for `node` with the interface that fits its type (the document
    // node gives the document itself).
    static HRESULT Wrap(DocumentObject* owner, DocumentTree* tree, xmlNodePtr node, IXMLDOMNode** out);

protected:
    NodeBase(DocumentTree* tree, xmlNodePtr node) : m_tree(tree), m_node(node) {}
    virtual ~NodeBase() = default;
    void Reset(DocumentTree* tree, xmlNodePtr node) {
        m_tree = tree;
        m_node = node;
    }

    HRESULT NodeName(std::wstring* name);
    HRESULT NodeType(DOMNodeType* type);
    HRESULT NodeValue(std::wstring* value);
    HRESULT NamespaceUri(std::wstring* uri);
    HRESULT Prefix(std::wstring* prefix);
    HRESULT BaseName(std::wstring* name);
    HRESULT Relative(xmlNodePtr node, IXMLDOMNode** out);
    HRESULT ParentNode(IXMLDOMNode** out);
    HRESULT FirstChild(IXMLDOMNode** out);
    HRESULT LastChild(IXMLDOMNode** out);
    HRESULT PreviousSibling(IXMLDOMNode** out);
    HRESULT NextSibling(IXMLDOMNode** out);
    HRESULT ChildNodes(IXMLDOMNodeList** out);
    HRESULT HasChildNodes(bool* has);
    HRESULT OwnerDocument(IXMLDOMDocument** out);
    HRESULT AppendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild);
    HRESULT Text(std::wstring* text);
    HRESULT PutText(const wchar_t* text);
    HRESULT Xml(std::wstring* xml);
    HRESULT SelectSingleNode(const wchar_t* query, IXMLDOMNode** out);
    HRESULT SelectNodes(const wchar_t* query, IXMLDOMNodeList** out);

private:
    DocumentTree* m_tree;
    xmlNodePtr m_node;
};

}  // namespace platform
