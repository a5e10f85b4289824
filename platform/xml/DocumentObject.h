// The DOM document: owns its libxml2 trees (the current one and any that an earlier
// load replaced while nodes of it were still held), its properties and the result of
// its last load.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/xml/LoadError.h"
#include "platform/xml/NodeImpl.h"

namespace platform {

class DocumentObject : public NodeImpl<IXMLDOMDocument2> {
public:
    DocumentObject();
    ~DocumentObject() override;

    DocumentObject* Owner() override { return this; }
    // Prefix and URI pairs of the SelectionNamespaces property, in UTF-8.
    const std::vector<std::pair<std::string, std::string>>& SelectionNamespaces() const { return m_namespaces; }

    HRESULT get_documentElement(IXMLDOMElement** element) override;
    HRESULT putref_documentElement(IXMLDOMElement* element) override;
    HRESULT createElement(const wchar_t* tagName, IXMLDOMElement** element) override;
    HRESULT createNode(DOMNodeType type, const wchar_t* name, const wchar_t* namespaceURI,
                       IXMLDOMNode** node) override;
    HRESULT createTextNode(const wchar_t* data, IXMLDOMText** text) override;
    HRESULT createProcessingInstruction(const wchar_t* target, const wchar_t* data,
                                        IXMLDOMProcessingInstruction** instruction) override;
    HRESULT get_async(bool* async) override;
    HRESULT put_async(bool async) override;
    HRESULT get_preserveWhiteSpace(bool* preserve) override;
    HRESULT put_preserveWhiteSpace(bool preserve) override;
    HRESULT loadXML(const wchar_t* xml, bool* successful) override;
    HRESULT load(const wchar_t* path, bool* successful) override;
    HRESULT save(const wchar_t* path) override;
    HRESULT get_parseError(IXMLDOMParseError** error) override;
    HRESULT setProperty(const wchar_t* name, const wchar_t* value) override;
    HRESULT setProperty(const wchar_t* name, bool value) override;
    HRESULT getProperty(const wchar_t* name, std::wstring* value) override;
    HRESULT getProperty(const wchar_t* name, bool* value) override;

protected:
    bool Supports(REFIID riid) const override;

private:
    // Parses UTF-8 bytes; `forceUtf8` ignores the encoding the text declares (text
    // that was wide already).
    HRESULT Parse(const std::string& bytes, bool forceUtf8, bool* successful);
    void Fail(const LoadError& error, bool* successful);
    // The bytes for save: UTF-8, or the encoding that the declaration names.
    HRESULT SerializeForFile(std::string* text);
    HRESULT NewElement(const wchar_t* name, const wchar_t* namespaceURI, xmlNodePtr* out);

    std::vector<std::unique_ptr<DocumentTree>> m_trees;  // the current tree last
    LoadError m_error;
    bool m_async = true;
    bool m_preserveWhiteSpace = false;
    bool m_newParser = false;
    std::wstring m_selectionNamespacesText;
    std::vector<std::pair<std::string, std::string>> m_namespaces;
};

}  // namespace platform
