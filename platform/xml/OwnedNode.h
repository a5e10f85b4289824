// OwnedNode<I>: a node object of a document that it keeps alive.
#pragma once

#include "platform/xml/NodeImpl.h"

namespace platform {

template <class I>
class OwnedNode : public NodeImpl<I> {
public:
    DocumentObject* Owner() override { return m_owner; }

protected:
    OwnedNode(DocumentObject* owner, IXMLDOMDocument2* ownerInterface, DocumentTree* tree, xmlNodePtr node,
              const IID& iid)
        : NodeImpl<I>(tree, node, iid), m_owner(owner), m_ownerRef(ownerInterface) {}

private:
    DocumentObject* m_owner;
    CComPtr<IXMLDOMDocument2> m_ownerRef;  // the reference behind m_owner
};

}  // namespace platform
