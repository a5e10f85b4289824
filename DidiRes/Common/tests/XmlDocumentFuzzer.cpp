// Loads arbitrary text through the reader and runs the queries the programs make.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DidiRes/Common/XmlDocument.h"
#include "platform/kernel/Text.h"

// Input that does not load ends the run early; the result is 0 either way, so only a crash or a
// sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    if (reader.LoadXml(text.c_str(), &root) != S_OK) return 0;
    for (const wchar_t* query : {L"FILES", L"ATTRIBUTES/ATTRIBUTE[@Name = \"Version\"]", L"Item", L"*"}) {
        CComPtr<IXMLDOMElement> element;
        // A query without a match is normal for arbitrary text, so the next one is tried.
        if (reader.SelectSingleNode(root, query, &element) != S_OK) continue;
        std::wstring value;
        reader.GetText(element, &value);
        std::int32_t number;
        bool flag;
        // The results are ignored and the two values are not read, as both stay unset when the
        // attribute is missing or unreadable.
        reader.GetAttribute(element, L"Length", &number);
        reader.GetAttribute(element, L"Registered", &flag);
    }
    return 0;
}
