// Any other kind of node: comments, CDATA sections, entity references, DTDs.
#pragma once

#include "platform/xml/OwnedNode.h"

namespace platform {

class PlainNodeObject : public OwnedNode<IXMLDOMNode> {
public:
    PlainNodeObject(DocumentObject* owner, IXMLDOMDocument2* ref, DocumentTree* tree, xmlNodePtr node)
        : OwnedNode(owner, ref, tree, node, IID_IXMLDOMNode) {}
};

}  // namespace platform
