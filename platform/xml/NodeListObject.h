// A list of nodes taken at one moment (children or the result of a selection).
#pragma once

#include <libxml/tree.h>

#include <vector>

#include "platform/xml/DocumentTree.h"
#include "platform/com/ComObject.h"
#include "platform/xml/MsXml.h"

namespace platform {

class DocumentObject;

class NodeListObject : public ComObject<ComInterface<IXMLDOMNodeList, IID_IXMLDOMNodeList>> {
public:
    NodeListObject(DocumentObject* owner, DocumentTree* tree, std::vector<xmlNodePtr> nodes);

    HRESULT get_length(LONG* length) override;
    HRESULT get_item(LONG index, IXMLDOMNode** node) override;
    HRESULT nextNode(IXMLDOMNode** node) override;
    HRESULT reset() override;

private:
    DocumentObject* m_owner;
    CComPtr<IXMLDOMDocument2> m_ownerRef;  // keeps the nodes alive
    DocumentTree* m_tree;
    std::vector<xmlNodePtr> m_nodes;
    size_t m_next = 0;
};

}  // namespace platform
