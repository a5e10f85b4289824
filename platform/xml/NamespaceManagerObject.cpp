/*
 * Keeps a stack of prefix and URI lists copied out of libxml2 trees, so a pushed context does not
 * follow later changes to its node. The constructor puts down a bottom context holding only "xml",
 * and popContext refuses to remove it, so m_contexts.back() is valid in every query. Queries read
 * the top context, except getURI with a node, which searches the live tree.
 */
#include "platform/xml/NamespaceManagerObject.h"

#include <algorithm>
#include <cstring>

#include "platform/xml/NodeBase.h"
#include "platform/xml/XmlText.h"

namespace platform {
namespace {

constexpr const wchar_t* kXmlNamespace = L"http://www.w3.org/XML/1998/namespace";

// For "xml" a buffer needs room for 4 characters, terminator included. A size of 3 fails and
// leaves `*length` as it was; success sets it to 3.
HRESULT GiveText(const std::wstring& text, wchar_t* buffer, int* length) {
    if (length == nullptr) return E_POINTER;
    if (buffer == nullptr) {
        *length = static_cast<int>(text.size());
        return S_OK;
    }
    // The sign is tested first because a negative size cast to size_t would become huge and pass
    // the comparison.
    if (*length < 0 || text.size() + 1 > static_cast<size_t>(*length)) return E_XML_BUFFERTOOSMALL;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<int>(text.size());
    return S_OK;
}

// The declarations at `node`: its own, then (deep) those of its ancestors that are not
// hidden by a nearer one.
void Collect(xmlNodePtr node, bool deep, std::vector<std::pair<std::wstring, std::wstring>>* out) {
    std::vector<std::wstring> seen;  // a nearer declaration hides a farther one of the same prefix
    // Any node that is not an element ends the walk. A text node as the start therefore yields no
    // declarations, even with `deep`.
    for (; node && node->type == XML_ELEMENT_NODE; node = deep ? node->parent : nullptr) {
        for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
            const std::wstring prefix = XmlWide(ns->prefix);
            if (std::find(seen.begin(), seen.end(), prefix) != seen.end()) continue;
            // The prefix is recorded before the URI is looked at, so an inner xmlns="" still hides
            // an outer default namespace.
            seen.push_back(prefix);
            // xmlns="" takes the default namespace away: it binds nothing.
            if (ns->href && *ns->href) out->emplace_back(prefix, XmlWide(ns->href));
        }
    }
}

}  // namespace

NamespaceManagerObject::NamespaceManagerObject() {
    m_contexts.push_back({{L"xml", kXmlNamespace}});
}

HRESULT NamespaceManagerObject::pushNodeContext(IXMLDOMNode* node, bool deep) {
    NodeBase* object = NodeBase::From(node);
    // Nothing has been pushed at this point, so a failed call must not be paired with popContext.
    if (object == nullptr) return E_INVALIDARG;
    Context context{{L"xml", kXmlNamespace}};
    Collect(object->Raw(), deep, &context);
    m_contexts.push_back(std::move(context));
    return S_OK;
}

HRESULT NamespaceManagerObject::popContext() {
    if (m_contexts.size() <= 1) return E_FAIL;
    m_contexts.pop_back();
    return S_OK;
}

HRESULT NamespaceManagerObject::getDeclaredPrefix(LONG index, wchar_t* prefix, int* length) {
    if (length == nullptr) return E_POINTER;
    const Context& context = m_contexts.back();
    if (index < 0 || static_cast<size_t>(index) >= context.size()) return E_FAIL;
    return GiveText(context[static_cast<size_t>(index)].first, prefix, length);
}

HRESULT NamespaceManagerObject::getURI(const wchar_t* prefix, IXMLDOMNode* contextNode, wchar_t* uri, int* length) {
    if (length == nullptr) return E_POINTER;
    const std::wstring wanted = prefix ? prefix : L"";
    if (wanted == L"xml") return GiveText(kXmlNamespace, uri, length);
    if (contextNode) {
        NodeBase* object = NodeBase::From(contextNode);
        if (object == nullptr) return E_INVALIDARG;
        const std::string utf8 = XmlUtf8(wanted.c_str());
        xmlNodePtr node = object->Raw();
        // libxml2 takes a null prefix as the request for the default namespace. The search climbs
        // from the node through its ancestors.
        xmlNsPtr ns = xmlSearchNs(node->doc, node, wanted.empty() ? nullptr : XmlChars(utf8));
        if (ns == nullptr || ns->href == nullptr || *ns->href == 0) return E_FAIL;
        return GiveText(XmlWide(ns->href), uri, length);
    }
    // A null or empty prefix matches the default namespace, which Collect stores under the empty
    // prefix.
    for (const auto& [declared, value] : m_contexts.back())
        if (declared == wanted) return GiveText(value, uri, length);
    return E_FAIL;
}

}  // namespace platform
