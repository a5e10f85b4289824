/*
 * Implements the DOM operations that node objects share, each on one raw libxml2 node. Wrap picks
 * the object class by node type and makes a new object per call, so several objects can stand for
 * the same node. Navigation goes through Relative into Wrap, and selection through Evaluate, which
 * takes its prefixes from the owning document. Children taken out of their place are left to the
 * DocumentTree instead of being freed, because other objects may still point at them.
 */
#include "platform/xml/NodeBase.h"

#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/xml/DocumentObject.h"
#include "platform/kernel/Text.h"
#include "platform/xml/NodeListObject.h"
#include "platform/xml/AttributeObject.h"
#include "platform/xml/ElementObject.h"
#include "platform/xml/PlainNodeObject.h"
#include "platform/xml/ProcessingInstructionObject.h"
#include "platform/xml/TextObject.h"
#include "platform/xml/XmlText.h"
#include "platform/xml/XmlSerializer.h"

namespace platform {
namespace {

DOMNodeType TypeOf(xmlNodePtr node) {
    switch (node->type) {
        case XML_ELEMENT_NODE: return NODE_ELEMENT;
        case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
        case XML_TEXT_NODE: return NODE_TEXT;
        case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
        case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
        case XML_ENTITY_NODE:
        case XML_ENTITY_DECL: return NODE_ENTITY;
        case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
        case XML_COMMENT_NODE: return NODE_COMMENT;
        case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
        case XML_DOCUMENT_TYPE_NODE:
        case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
        case XML_DOCUMENT_FRAG_NODE: return NODE_DOCUMENT_FRAGMENT;
        case XML_NOTATION_NODE: return NODE_NOTATION;
        default: return NODE_INVALID;
    }
}

// The children the DOM shows: entity references and attributes show none.
xmlNodePtr VisibleChildren(xmlNodePtr node) {
    // In libxml2 the child pointer of an entity reference leads to the shared entity declaration,
    // and an attribute's children are the text of its value. Hiding both keeps navigation out of
    // them.
    if (node->type == XML_ENTITY_REF_NODE || node->type == XML_ATTRIBUTE_NODE) return nullptr;
    return node->children;
}

// Without a handler in the context libxml2 would print XPath errors. The caller learns of a bad
// expression from the E_FAIL of Evaluate.
void IgnoreXPathError(void*, xmlErrorPtr) {}

}  // namespace

// Null comes back both for a null node and for an implementation of the interface that does not
// derive from NodeBase.
NodeBase* NodeBase::From(IXMLDOMNode* node) { return node ? dynamic_cast<NodeBase*>(node) : nullptr; }

HRESULT NodeBase::Wrap(DocumentObject* owner, DocumentTree* tree, xmlNodePtr node, IXMLDOMNode** out) {
    *out = nullptr;
    // Callers can pass a missing relative straight in: it becomes S_FALSE with a null result.
    if (node == nullptr) return S_FALSE;
    switch (node->type) {
        case XML_DOCUMENT_NODE:
            // The document node has no wrapper of its own; the owner is its DOM object and only
            // gains a reference.
            owner->AddRef();
            *out = owner;
            return S_OK;
        // Detach gives up the smart pointer's reference, so the caller receives it and must
        // release it.
        case XML_ELEMENT_NODE: *out = MakeComObject<ElementObject>(owner, owner, tree, node).Detach(); break;
        case XML_ATTRIBUTE_NODE: *out = MakeComObject<AttributeObject>(owner, owner, tree, node).Detach(); break;
        case XML_TEXT_NODE: *out = MakeComObject<TextObject>(owner, owner, tree, node).Detach(); break;
        case XML_PI_NODE: *out = MakeComObject<ProcessingInstructionObject>(owner, owner, tree, node).Detach(); break;
        case XML_NAMESPACE_DECL: return S_FALSE;  // not a node in libxml2's sense
        default: *out = MakeComObject<PlainNodeObject>(owner, owner, tree, node).Detach(); break;
    }
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT NodeBase::NodeName(std::wstring* name) {
    if (name == nullptr) return E_POINTER;
    switch (m_node->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
            *name = XmlWide(m_node->name);
            // An element with prefix p and name item gives "p:item"; without a prefix it stays
            // "item".
            if (m_node->ns && m_node->ns->prefix) *name = XmlWide(m_node->ns->prefix) + L":" + *name;
            break;
        case XML_TEXT_NODE: *name = L"#text"; break;
        case XML_CDATA_SECTION_NODE: *name = L"#cdata-section"; break;
        case XML_COMMENT_NODE: *name = L"#comment"; break;
        case XML_DOCUMENT_NODE: *name = L"#document"; break;
        case XML_DOCUMENT_FRAG_NODE: *name = L"#document-fragment"; break;
        default: *name = XmlWide(m_node->name); break;
    }
    return S_OK;
}

HRESULT NodeBase::NodeType(DOMNodeType* type) {
    if (type == nullptr) return E_POINTER;
    *type = TypeOf(m_node);
    return S_OK;
}

HRESULT NodeBase::NodeValue(std::wstring* value) {
    if (value == nullptr) return E_POINTER;
    switch (m_node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
        case XML_ATTRIBUTE_NODE: return Text(value);
        // S_FALSE still counts as success, so it tells a node without a value from one whose value
        // is empty.
        default: value->clear(); return S_FALSE;
    }
}

HRESULT NodeBase::NamespaceUri(std::wstring* uri) {
    if (uri == nullptr) return E_POINTER;
    // The type is tested before `ns` is read: documents and declarations are other libxml2
    // structures that share only their first fields with xmlNode.
    const bool named = m_node->type == XML_ELEMENT_NODE || m_node->type == XML_ATTRIBUTE_NODE;
    *uri = named && m_node->ns ? XmlWide(m_node->ns->href) : std::wstring();
    return S_OK;
}

HRESULT NodeBase::Prefix(std::wstring* prefix) {
    if (prefix == nullptr) return E_POINTER;
    const bool named = m_node->type == XML_ELEMENT_NODE || m_node->type == XML_ATTRIBUTE_NODE;
    *prefix = named && m_node->ns ? XmlWide(m_node->ns->prefix) : std::wstring();
    return S_OK;
}

HRESULT NodeBase::BaseName(std::wstring* name) {
    if (name == nullptr) return E_POINTER;
    const bool named = m_node->type == XML_ELEMENT_NODE || m_node->type == XML_ATTRIBUTE_NODE ||
                       m_node->type == XML_PI_NODE || m_node->type == XML_ENTITY_REF_NODE;
    *name = named ? XmlWide(m_node->name) : std::wstring();
    return S_OK;
}

HRESULT NodeBase::Relative(xmlNodePtr node, IXMLDOMNode** out) {
    // Wrap writes through `out` without testing it, so the check has to be here.
    if (out == nullptr) return E_POINTER;
    return Wrap(Owner(), m_tree, node, out);
}

HRESULT NodeBase::ParentNode(IXMLDOMNode** out) {
    // An attribute's `parent` is its element, which the DOM does not count as a parent. Nodes
    // inside declarations report none either, so callers cannot climb into the DTD.
    xmlNodePtr parent = m_node->type == XML_ATTRIBUTE_NODE || InDeclarations(m_node) ? nullptr : m_node->parent;
    return Relative(parent, out);
}
HRESULT NodeBase::FirstChild(IXMLDOMNode** out) { return Relative(VisibleChildren(m_node), out); }
HRESULT NodeBase::LastChild(IXMLDOMNode** out) {
    // `last` of an entity reference also points at the declaration, so it is read only when the
    // children are visible.
    return Relative(VisibleChildren(m_node) ? m_node->last : nullptr, out);
}
HRESULT NodeBase::PreviousSibling(IXMLDOMNode** out) {
    // The `prev` and `next` of an attribute link it to the element's other attributes, which are
    // not DOM siblings.
    return Relative(m_node->type == XML_ATTRIBUTE_NODE ? nullptr : m_node->prev, out);
}
HRESULT NodeBase::NextSibling(IXMLDOMNode** out) {
    return Relative(m_node->type == XML_ATTRIBUTE_NODE ? nullptr : m_node->next, out);
}

HRESULT NodeBase::ChildNodes(IXMLDOMNodeList** out) {
    if (out == nullptr) return E_POINTER;
    std::vector<xmlNodePtr> nodes;
    for (xmlNodePtr child = VisibleChildren(m_node); child; child = child->next) nodes.push_back(child);
    *out = MakeComObject<NodeListObject>(Owner(), m_tree, std::move(nodes)).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT NodeBase::HasChildNodes(bool* has) {
    if (has == nullptr) return E_POINTER;
    *has = VisibleChildren(m_node) != nullptr;
    // Both results pass a SUCCEEDED test, so callers must look at `*has` or compare with S_OK.
    return *has ? S_OK : S_FALSE;
}

HRESULT NodeBase::OwnerDocument(IXMLDOMDocument** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (m_node->type == XML_DOCUMENT_NODE) return S_FALSE;
    *out = Owner();
    (*out)->AddRef();
    return S_OK;
}

HRESULT NodeBase::AppendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) {
    if (outNewChild) *outNewChild = nullptr;
    NodeBase* childObject = From(newChild);
    if (childObject == nullptr) return E_INVALIDARG;
    xmlNodePtr child = childObject->Raw();
    xmlNodePtr parent = m_node;
    // Nodes are not imported: one from another document, or from a tree that a later load
    // replaced, is refused.
    if (child->doc != parent->doc) return E_INVALIDARG;
    switch (parent->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE: break;
        default: return E_FAIL;
    }
    switch (child->type) {
        case XML_ELEMENT_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE: break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
            // Character data and entity references cannot stand directly under a document, only
            // inside an element or a fragment.
            if (parent->type == XML_DOCUMENT_NODE) return E_FAIL;
            break;
        default: return E_FAIL;
    }
    if (InDeclarations(parent) || InDeclarations(child)) return E_FAIL;
    // The walk starts at the parent itself, so it catches appending a node to itself as well as to
    // one of its descendants.
    for (xmlNodePtr n = parent; n; n = n->parent)
        if (n == child) return E_FAIL;  // a node cannot hold itself
    // Leaving out `child` from the search lets the present document element be moved to the end of
    // the document's children.
    if (parent->type == XML_DOCUMENT_NODE && child->type == XML_ELEMENT_NODE)
        for (xmlNodePtr n = parent->children; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE && n != child) return E_FAIL;  // one document element only

    // All checks come before this line, so a refused call leaves the tree unchanged. Unlinking
    // must precede LinkLastChild, which overwrites the child's links without repairing its old
    // neighbours.
    xmlUnlinkNode(child);
    // Keeping a node twice does no harm, as the kept nodes form a set and the tree's destructor
    // frees only those without a parent.
    m_tree->Keep(child);  // in case it is taken out again later
    // xmlAddChild would merge adjacent text nodes and free the added one, leaving `childObject`
    // with a dangling pointer.
    LinkLastChild(parent, child);
    // The moved subtree may use namespaces declared on its former ancestors. This points it to
    // matching declarations in reach of its new place, adding them where needed.
    if (child->type == XML_ELEMENT_NODE) xmlReconciliateNs(child->doc, child);
    if (outNewChild) {
        *outNewChild = newChild;
        newChild->AddRef();
    }
    return S_OK;
}

HRESULT NodeBase::Text(std::wstring* text) {
    if (text == nullptr) return E_POINTER;
    *text = XmlWideFree(xmlNodeGetContent(m_node));
    return S_OK;
}

HRESULT NodeBase::PutText(const wchar_t* text) {
    if (InDeclarations(m_node)) return E_FAIL;
    const std::string utf8 = XmlContentUtf8(text);
    switch (m_node->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE: {
            // The old children are unlinked but stay allocated, since node objects may hold them.
            // This comes before the new text is created, so running out of memory below leaves the
            // element empty.
            m_tree->DetachChildren(m_node);
            // Empty text adds no node, so the element then has no children at all.
            if (!utf8.empty()) {
                xmlNodePtr node = xmlNewDocTextLen(m_node->doc, XmlChars(utf8), static_cast<int>(utf8.size()));
                if (node == nullptr) return E_OUTOFMEMORY;
                LinkLastChild(m_node, node);
            }
            return S_OK;
        }
        case XML_ATTRIBUTE_NODE: {
            auto attribute = reinterpret_cast<xmlAttrPtr>(m_node);
            // A removed attribute has no element left, and xmlSetNsProp needs one to work on.
            if (attribute->parent == nullptr) return E_FAIL;
            // The attribute is found again by name and namespace and changed in place, so `m_node`
            // stays valid.
            return xmlSetNsProp(attribute->parent, attribute->ns, attribute->name, XmlChars(utf8)) ? S_OK
                                                                                                 : E_OUTOFMEMORY;
        }
        case XML_PI_NODE:
            // "?>" inside the data would end the instruction early in the written text, and the
            // rest would be read as something else.
            if (utf8.find("?>") != std::string::npos) return E_FAIL;
            [[fallthrough]];
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
            // Text of these nodes is taken as it is (no entity references are parsed).
            xmlNodeSetContentLen(m_node, XmlChars(utf8), static_cast<int>(utf8.size()));
            return S_OK;
        // Documents and entity references end here, among others.
        default: return E_FAIL;
    }
}

HRESULT NodeBase::Xml(std::wstring* xml) {
    if (xml == nullptr) return E_POINTER;
    std::string text;
    const HRESULT hr = SerializeXml(m_node, &text);
    // On failure `*xml` keeps what it held before.
    if (FAILED(hr)) return hr;
    *xml = Utf8ToWide(text);
    return S_OK;
}

namespace {

// With these two deleters every early return in Evaluate frees what libxml2 allocated.
struct XPathContextFree {
    void operator()(xmlXPathContextPtr p) const { xmlXPathFreeContext(p); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObjectPtr p) const { xmlXPathFreeObject(p); }
};

// Evaluates `query` at `node`; the matching nodes in document order.
HRESULT Evaluate(DocumentObject* owner, xmlNodePtr node, const wchar_t* query, std::vector<xmlNodePtr>* nodes) {
    if (query == nullptr) return E_INVALIDARG;
    std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(node->doc));
    if (!context) return E_OUTOFMEMORY;
    // Relative expressions start at this node. One that begins with "/" starts at the document,
    // even when the node is not linked into it.
    context->node = node;
    context->error = IgnoreXPathError;
    // Only these prefixes are registered; those declared in the document are not picked up. XPath
    // 1.0 matches an unprefixed name only in no namespace, so elements under a default namespace
    // need a prefix registered here.
    for (const auto& [prefix, uri] : owner->SelectionNamespaces())
        if (xmlXPathRegisterNs(context.get(), XmlChars(prefix), XmlChars(uri)) != 0) return E_FAIL;
    const std::string expression = XmlUtf8(query);
    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
        xmlXPathEvalExpression(XmlChars(expression), context.get()));
    // A failed evaluation gives a null result. An expression such as count(//a) evaluates, but to
    // a number, and is refused as well.
    if (!result || result->type != XPATH_NODESET) return E_FAIL;
    // An empty match may come with a null set.
    if (xmlNodeSetPtr set = result->nodesetval) {
        // Sorting makes the first entry the first match in document order, which SelectSingleNode
        // relies on.
        xmlXPathNodeSetSort(set);
        // Namespace matches are copies that are freed with `result`, so pointers to them would
        // dangle after the return.
        for (int i = 0; i < set->nodeNr; ++i)
            if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) nodes->push_back(set->nodeTab[i]);
    }
    return S_OK;
}

}  // namespace

HRESULT NodeBase::SelectSingleNode(const wchar_t* query, IXMLDOMNode** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::vector<xmlNodePtr> nodes;
    const HRESULT hr = Evaluate(Owner(), m_node, query, &nodes);
    if (FAILED(hr)) return hr;
    return nodes.empty() ? S_FALSE : Wrap(Owner(), m_tree, nodes.front(), out);
}

HRESULT NodeBase::SelectNodes(const wchar_t* query, IXMLDOMNodeList** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::vector<xmlNodePtr> nodes;
    const HRESULT hr = Evaluate(Owner(), m_node, query, &nodes);
    if (FAILED(hr)) return hr;
    *out = MakeComObject<NodeListObject>(Owner(), m_tree, std::move(nodes)).Detach();
    // No match still gives S_OK with an empty list, unlike SelectSingleNode, which answers S_FALSE
    // and null.
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform
