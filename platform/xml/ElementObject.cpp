/*
 * Reads, writes and removes the attributes of one libxml2 element by qualified name. Lookup
 * compares prefix and local name as they are written, not the namespace URI. Declarations such as
 * xmlns:p live in the element's nsDef list and not among its properties, so getAttribute answers
 * them from that list and setAttribute refuses them.
 */
#include <cstring>

#include "platform/xml/ElementObject.h"
#include "platform/xml/XmlText.h"

namespace platform {
namespace {

// rfind with position 0 tests only the start of the name, so "xmlns:p" is a declaration and
// "xmlnsx" an ordinary attribute.
bool IsNamespaceDeclaration(const std::string& name) { return name == "xmlns" || name.rfind("xmlns:", 0) == 0; }

std::string QualifiedName(xmlAttrPtr attribute) {
    std::string name = reinterpret_cast<const char*>(attribute->name);
    if (attribute->ns && attribute->ns->prefix) name = reinterpret_cast<const char*>(attribute->ns->prefix) + (":" + name);
    return name;
}

xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& name) {
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
        if (QualifiedName(attribute) == name) return attribute;
    return nullptr;
}

}  // namespace

HRESULT ElementObject::getAttribute(const wchar_t* name, std::wstring* value) {
    if (value == nullptr) return E_POINTER;
    value->clear();
    if (name == nullptr) return E_INVALIDARG;
    const std::string wanted = XmlUtf8(name);
    if (IsNamespaceDeclaration(wanted)) {
        // "xmlns:p" has 7 characters, so the prefix "p" starts at offset 6. Plain "xmlns" has 5
        // and gives null, which stands for the default declaration.
        const char* prefix = wanted.size() > 5 ? wanted.c_str() + 6 : nullptr;
        // Only the element's own declarations are searched; one inherited from an ancestor gives
        // S_FALSE.
        for (xmlNsPtr ns = Raw()->nsDef; ns; ns = ns->next) {
            const bool match = prefix ? ns->prefix && std::strcmp(prefix, reinterpret_cast<const char*>(ns->prefix)) == 0
                                      : ns->prefix == nullptr;
            if (match) {
                *value = XmlWide(ns->href);
                return S_OK;
            }
        }
        return S_FALSE;
    }
    xmlAttrPtr attribute = FindAttribute(Raw(), wanted);
    if (attribute == nullptr) return S_FALSE;
    *value = XmlWideFree(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute)));
    return S_OK;
}

HRESULT ElementObject::setAttribute(const wchar_t* name, const wchar_t* value) {
    if (name == nullptr) return E_INVALIDARG;
    const std::string qualified = XmlUtf8(name);
    // Namespace declarations come with the element's name (createNode), not as attributes.
    if (xmlValidateQName(XmlChars(qualified), 0) != 0 || IsNamespaceDeclaration(qualified)) return E_FAIL;
    const std::string text = XmlContentUtf8(value);
    // An existing attribute keeps its node and namespace and only its value changes, so attribute
    // objects that point at it stay valid.
    if (xmlAttrPtr existing = FindAttribute(Raw(), qualified))
        return xmlSetNsProp(Raw(), existing->ns, existing->name, XmlChars(text)) ? S_OK : E_OUTOFMEMORY;
    xmlNsPtr ns = nullptr;
    std::string local = qualified;
    if (const auto colon = qualified.find(':'); colon != std::string::npos) {
        // The prefix may be declared here or on an ancestor: for "p:a" this looks up "p", and "a"
        // becomes the local name.
        ns = xmlSearchNs(Raw()->doc, Raw(), XmlChars(qualified.substr(0, colon)));
        if (ns == nullptr) return E_FAIL;  // undeclared prefix
        local = qualified.substr(colon + 1);
    }
    return xmlSetNsProp(Raw(), ns, XmlChars(local), XmlChars(text)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT ElementObject::removeAttribute(const wchar_t* name) {
    if (name == nullptr) return E_INVALIDARG;
    xmlAttrPtr attribute = FindAttribute(Raw(), XmlUtf8(name));
    // Declarations are not among the properties, so asking to remove "xmlns:p" ends here too.
    if (attribute == nullptr) return S_FALSE;
    // An attribute object may still point at it: keep it until the document goes.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(attribute));
    Tree()->Keep(reinterpret_cast<xmlNodePtr>(attribute));
    return S_OK;
}

}  // namespace platform
