/*
 * Turns outside text into a libxml2 tree under fixed limits and offers null-tolerant helpers to
 * walk it. Parse puts its own start-element handler in front of libxml2's tree builder, so the
 * node budget is spent while the text is read, not counted afterwards. A document is handed out
 * only if it stayed within the budget, is well formed, has no DTD and has a root. The XmlDoc owns
 * the tree, so nodes and namespace views taken from it must not outlive it.
 */
#include "service/XmlDoc.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>

#include "platform/xml/LibxmlErrorCapture.h"

namespace service {
namespace {

// Counts the elements and attributes as the tree is built and stops the parser past the
// cap, before a document of tiny elements takes many times its own size in nodes.
struct NodeBudget {
    size_t left;
    bool exceeded = false;
};

void CountedStartElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                         int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                         const xmlChar** attributes) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    auto* budget = static_cast<NodeBudget*>(ctxt->_private);
    // An element costs one plus its attributes: one with three attributes takes 4 from the budget.
    // Namespace declarations are not counted.
    const size_t cost = 1 + static_cast<size_t>(std::max(nbAttributes, 0));
    // Comparing before subtracting keeps the unsigned counter from wrapping below zero.
    if (budget->exceeded || cost > budget->left) {
        budget->exceeded = true;
        xmlStopParser(ctxt);
        return;
    }
    budget->left -= cost;
    // The stock handler is what adds the node to the tree; without this call the document would
    // stay empty.
    xmlSAX2StartElementNs(context, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                          attributes);
}

}  // namespace

std::optional<XmlDoc> XmlDoc::Parse(std::string_view text, std::string& error, size_t maxNodes) {
    // libxml2 takes the length as an int, so a larger size would be cut by the cast below.
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        error = "document too large";
        return std::nullopt;
    }
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!ctxt) {
        error = "out of memory";
        return std::nullopt;
    }
    NodeBudget budget{maxNodes};
    // The handler gets only the parser context, so the budget travels in its user pointer. The
    // budget is a local and must live until the read returns.
    ctxt->_private = &budget;
    ctxt->sax->startElementNs = &CountedStartElement;
    // No XML_PARSE_NOENT and no DTD loading: entities stay references and nothing is fetched.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const platform::LibxmlErrorCapture quiet;  // errors go into `error`, never to stderr
    xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options);
    // Checked before the null document, since stopping the parser also looks like a parse failure
    // and would hide the real reason.
    if (budget.exceeded) {
        if (doc) xmlFreeDoc(doc);
        error = "the document has more than " + std::to_string(maxNodes) + " elements and attributes";
        return std::nullopt;
    }
    if (!doc) {
        const xmlError* err = xmlCtxtGetLastError(ctxt.get());
        // The context's own error is preferred, then the first captured one, then a fixed text.
        // libxml2 ends its messages with a newline, hence the trimming.
        error = err && err->message ? err->message
                : !quiet.FirstMessage().empty() ? quiet.FirstMessage()
                                                 : "not well-formed XML";
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return std::nullopt;
    }
    // From here the tree has an owner, so the refusals below free it by returning.
    XmlDoc result(doc);
    if (doc->intSubset || doc->extSubset) {
        error = "document type declarations are not accepted";
        return std::nullopt;
    }
    if (!result.Root()) {
        error = "no root element";
        return std::nullopt;
    }
    return result;
}

std::string_view XmlDoc::NamespaceOf(const xmlNode* node) {
    if (!node || !node->ns || !node->ns->href) return {};
    return reinterpret_cast<const char*>(node->ns->href);
}

// An empty ns matches only elements in no namespace. The node type is tested before the namespace
// and name are read.
bool XmlDoc::IsElement(const xmlNode* node, std::string_view ns, std::string_view localName) {
    return node && node->type == XML_ELEMENT_NODE && NamespaceOf(node) == ns &&
           localName == reinterpret_cast<const char*>(node->name);
}

// Joins the text of all descendants in document order: "x", a child holding "y", then "z" gives
// "xyz". Comments and unexpanded entity references add nothing.
std::string XmlDoc::Text(const xmlNode* node) {
    std::string text;
    for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content) text += reinterpret_cast<const char*>(child->content);
        } else if (child->type == XML_ELEMENT_NODE) {
            text += Text(child);
        }
    }
    return text;
}

// Finds only attributes without a namespace. A missing one gives nullopt, an empty one an empty
// string.
std::optional<std::string> XmlDoc::Attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetNoNsProp(const_cast<xmlNode*>(node), reinterpret_cast<const xmlChar*>(name));
    if (!value) return std::nullopt;
    std::string result(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return result;
}

// Skips the whitespace text and comments between elements. Null in gives null out, so calls can be
// chained.
const xmlNode* XmlDoc::FirstElementChild(const xmlNode* node) {
    const xmlNode* child = node ? node->children : nullptr;
    while (child && child->type != XML_ELEMENT_NODE) child = child->next;
    return child;
}

// Moves among siblings only and never descends; null marks the end of the list.
const xmlNode* XmlDoc::NextElement(const xmlNode* node) {
    const xmlNode* next = node ? node->next : nullptr;
    while (next && next->type != XML_ELEMENT_NODE) next = next->next;
    return next;
}

}  // namespace service
