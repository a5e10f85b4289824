// NodeImpl<I>: a counted object with node interface `I` over NodeBase.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/xml/NodeBase.h"

namespace platform {

// Puts the node operations implemented once in NodeBase behind a COM node interface `I`. Each
// interface method forwards its arguments unchanged to a NodeBase method, so argument checks and
// results come from there. Reference counting comes from ComObject, while QueryInterface is
// answered here and leaves the choice of interfaces to the virtual Supports. A concrete class
// fixes `I` and passes the matching IID to the constructor; the two must agree, because
// QueryInterface hands out an `I*` for that IID.
template <class I>
class NodeImpl : public ComObject<ComInterface<I, IID_IXMLDOMNode>>, public NodeBase {
public:
    // What a node answers depends on its kind (see Supports); the count is ComObject's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // The out pointer is cleared before the interface check, so a refused request leaves null
        // and not an old value.
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!Supports(riid)) return E_NOINTERFACE;
        *object = static_cast<I*>(this);
        // The reference added here belongs to the caller, who must release it. `this->` is needed
        // because AddRef comes from a base that depends on `I`, where an unqualified name is not
        // looked up.
        this->AddRef();
        return S_OK;
    }

    // NodeBase does not depend on `I`, so its methods are found without `this->`.
    HRESULT get_nodeName(std::wstring* v) override { return NodeName(v); }
    HRESULT get_nodeType(DOMNodeType* v) override { return NodeType(v); }
    HRESULT get_nodeValue(std::wstring* v) override { return NodeValue(v); }
    HRESULT get_namespaceURI(std::wstring* v) override { return NamespaceUri(v); }
    HRESULT get_prefix(std::wstring* v) override { return Prefix(v); }
    HRESULT get_baseName(std::wstring* v) override { return BaseName(v); }
    HRESULT get_parentNode(IXMLDOMNode** v) override { return ParentNode(v); }
    HRESULT get_firstChild(IXMLDOMNode** v) override { return FirstChild(v); }
    HRESULT get_lastChild(IXMLDOMNode** v) override { return LastChild(v); }
    HRESULT get_previousSibling(IXMLDOMNode** v) override { return PreviousSibling(v); }
    HRESULT get_nextSibling(IXMLDOMNode** v) override { return NextSibling(v); }
    HRESULT get_childNodes(IXMLDOMNodeList** v) override { return ChildNodes(v); }
    HRESULT hasChildNodes(bool* v) override { return HasChildNodes(v); }
    HRESULT get_ownerDocument(IXMLDOMDocument** v) override { return OwnerDocument(v); }
    HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** out) override { return AppendChild(child, out); }
    HRESULT get_text(std::wstring* v) override { return Text(v); }
    HRESULT put_text(const wchar_t* v) override { return PutText(v); }
    HRESULT get_xml(std::wstring* v) override { return Xml(v); }
    HRESULT selectSingleNode(const wchar_t* q, IXMLDOMNode** out) override { return SelectSingleNode(q, out); }
    HRESULT selectNodes(const wchar_t* q, IXMLDOMNodeList** out) override { return SelectNodes(q, out); }

protected:
    // `iid` is kept by reference, so it must outlive the object; the node classes pass the global
    // IID constants.
    NodeImpl(DocumentTree* tree, xmlNodePtr node, const IID& iid)
        : NodeBase(tree, node), m_iid(iid) {}
    // With IID_IXMLDOMElement as `m_iid`, a node answers to IUnknown, IXMLDOMNode and
    // IXMLDOMElement. Being virtual, this is the place for a derived class to accept more.
    virtual bool Supports(REFIID riid) const {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IXMLDOMNode) || IsEqualIID(riid, m_iid);
    }

private:
    const IID& m_iid;
};

}  // namespace platform
