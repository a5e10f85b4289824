/*
 * Serves a fixed vector of libxml2 nodes by index or through a cursor. No node objects are stored:
 * get_item and nextNode both ask NodeBase::Wrap for one when called. Only nextNode and reset touch
 * the cursor, so indexed access does not disturb an iteration.
 */
#include "platform/xml/NodeListObject.h"

#include "platform/xml/DocumentObject.h"

namespace platform {

// `owner` is stored twice: as the plain pointer that Wrap takes and as the counted reference that
// keeps it valid.
NodeListObject::NodeListObject(DocumentObject* owner, DocumentTree* tree, std::vector<xmlNodePtr> nodes)
    : m_owner(owner), m_ownerRef(owner), m_tree(tree), m_nodes(std::move(nodes)) {}

HRESULT NodeListObject::get_length(LONG* length) {
    if (length == nullptr) return E_POINTER;
    *length = static_cast<LONG>(m_nodes.size());
    return S_OK;
}

HRESULT NodeListObject::get_item(LONG index, IXMLDOMNode** node) {
    if (node == nullptr) return E_POINTER;
    *node = nullptr;
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    // Out of range is S_FALSE with a null node, not an error.
    if (index < 0 || static_cast<size_t>(index) >= m_nodes.size()) return S_FALSE;
    return NodeBase::Wrap(m_owner, m_tree, m_nodes[static_cast<size_t>(index)], node);
}

HRESULT NodeListObject::nextNode(IXMLDOMNode** node) {
    if (node == nullptr) return E_POINTER;
    *node = nullptr;
    // The end of the list gives S_FALSE again on every further call until reset.
    if (m_next >= m_nodes.size()) return S_FALSE;
    // The cursor moves before Wrap runs, so a node whose wrapping fails is passed over by the next
    // call.
    return NodeBase::Wrap(m_owner, m_tree, m_nodes[m_next++], node);
}

HRESULT NodeListObject::reset() {
    m_next = 0;
    return S_OK;
}

}  // namespace platform
