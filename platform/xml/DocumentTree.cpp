#include "platform/xml/DocumentTree.h"

#include <vector>

namespace platform {

DocumentTree::~DocumentTree() {
    // Free only the roots of detached trees; a kept node that was linked again goes
    // with its new parent. Collect first: freeing one root may free other kept nodes.
    std::vector<xmlNodePtr> roots;
    for (xmlNodePtr node : m_kept)
        if (node->parent == nullptr) roots.push_back(node);
    for (xmlNodePtr node : roots) xmlFreeNode(node);
    xmlFreeDoc(m_doc);
}

void DocumentTree::DetachChildren(xmlNodePtr parent) {
    while (xmlNodePtr child = parent->children) {
        xmlUnlinkNode(child);
        Keep(child);
    }
}

bool InDeclarations(xmlNodePtr node) {
    for (; node; node = node->parent)
        if (node->type == XML_ENTITY_DECL || node->type == XML_DTD_NODE) return true;
    return false;
}

void LinkLastChild(xmlNodePtr parent, xmlNodePtr child) {
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

}  // namespace platform
