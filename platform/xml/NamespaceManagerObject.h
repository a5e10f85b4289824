// The namespace manager: a stack of contexts, each the namespace declarations of one
// node (and, for a deep context, those in scope there).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/xml/MsXml.h"

namespace platform {

class NamespaceManagerObject : public ComObject<ComInterface<IMXNamespaceManager, IID_IMXNamespaceManager>> {
public:
    NamespaceManagerObject();

    HRESULT pushNodeContext(IXMLDOMNode* node, bool deep) override;
    HRESULT popContext() override;
    HRESULT getDeclaredPrefix(LONG index, wchar_t* prefix, int* length) override;
    HRESULT getURI(const wchar_t* prefix, IXMLDOMNode* contextNode, wchar_t* uri, int* length) override;

private:
    using Context = std::vector<std::pair<std::wstring, std::wstring>>;  // prefix, URI
    std::vector<Context> m_contexts;
};

}  // namespace platform
