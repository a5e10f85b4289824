// One libxml2 document and the nodes that belong to it without being linked into it
// (created and not yet appended, or taken out by a replacement). Node objects point
// into the tree, so no node is freed before the tree itself goes.
#pragma once

#include <libxml/tree.h>

#include <unordered_set>

namespace platform {

class DocumentTree {
public:
    explicit DocumentTree(xmlDocPtr doc) : m_doc(doc) {}
    ~DocumentTree();
    DocumentTree(const DocumentTree&) = delete;
    DocumentTree& operator=(const DocumentTree&) = delete;

    xmlDocPtr Doc() const { return m_doc; }
    // Keeps a node that is (or may become) unlinked until the tree goes.
    void Keep(xmlNodePtr node) { m_kept.insert(node); }
    // Takes every child out of `parent` and keeps them.
    void DetachChildren(xmlNodePtr parent);

private:
    xmlDocPtr m_doc;
    std::unordered_set<xmlNodePtr> m_kept;
};

// Nodes below an entity declaration or the DTD are shared by every reference to them;
// they are never moved or changed.
bool InDeclarations(xmlNodePtr node);

// Links `child` (unlinked, of the same document) as the last child of `parent`, never
// merging it into a neighbouring text node.
void LinkLastChild(xmlNodePtr parent, xmlNodePtr child);

}  // namespace platform
