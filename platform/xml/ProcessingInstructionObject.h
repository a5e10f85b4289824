// A processing instruction.
#pragma once

#include "platform/xml/OwnedNode.h"

namespace platform {

// Exposes a processing instruction by answering target and data from the shared node name and text
// operations, while OwnedNode holds the document reference that the node depends on.
class ProcessingInstructionObject : public OwnedNode<IXMLDOMProcessingInstruction> {
public:
    ProcessingInstructionObject(DocumentObject* owner, IXMLDOMDocument2* ref, DocumentTree* tree, xmlNodePtr node)
        : OwnedNode(owner, ref, tree, node, IID_IXMLDOMProcessingInstruction) {}
    HRESULT get_target(std::wstring* target) override { return NodeName(target); }
    HRESULT get_data(std::wstring* data) override { return Text(data); }
};

}  // namespace platform
