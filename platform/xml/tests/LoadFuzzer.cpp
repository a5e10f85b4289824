// Loads arbitrary text as a document, then walks, selects and serialises what loaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/Text.h"
#include "platform/xml/MsXml.h"

namespace {

// Reads each node before the depth check, so with the root at depth 0, nodes at depth 65 are still
// read but their children are not. The limit bounds the recursion on deeply nested input.
void Walk(IXMLDOMNode* node, int depth) {
    std::wstring text;
    node->get_nodeName(&text);
    node->get_text(&text);
    node->get_xml(&text);
    if (depth > 64) return;
    CComPtr<IXMLDOMNodeList> children;
    if (node->get_childNodes(&children) != S_OK) return;
    // Release empties the pointer so that nextNode gets a cleared one to fill on each round.
    for (CComPtr<IXMLDOMNode> child; children->nextNode(&child) == S_OK; child.Release()) Walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte holds options; the rest is the text.
    if (size == 0) return 0;
    // An input of one byte gives an empty text, which still goes to the parser.
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    CComPtr<IXMLDOMDocument2> document;
    if (XmlCreateInstance(CLSID_DOMDocument40, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&document)) != S_OK)
        return 0;
    // Tests bit value 2 alone: 2 and 3 keep white space, 0 and 1 do not. It has to be set before
    // loadXML, since parsing decides which white space is kept.
    document->put_preserveWhiteSpace((data[0] & 2) != 0);
    bool ok = false;
    document->loadXML(platform::Utf8ToWide(bytes).c_str(), &ok);
    if (!ok) return 0;
    // What loaded serialises to text that loads again.
    std::wstring first;
    document->get_xml(&first);
    {
        CComPtr<IXMLDOMDocument2> copy;
        XmlCreateInstance(CLSID_DOMDocument40, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&copy));
        copy->put_preserveWhiteSpace(true);
        bool reloaded = false;
        copy->loadXML(first.c_str(), &reloaded);
        // Input that fails to parse was dropped above, so a failure here means the serialiser
        // wrote ill-formed text; the trap makes the fuzzer record it as a crash.
        if (!reloaded) __builtin_trap();
    }
    document->setProperty(L"SelectionNamespaces", L"xmlns:X='urn:x'");
    Walk(document, 0);
    CComPtr<IXMLDOMNodeList> all;
    if (document->selectNodes(L"//node() | //@*", &all) == S_OK)
        for (CComPtr<IXMLDOMNode> node; all->nextNode(&node) == S_OK; node.Release()) {
            std::wstring text;
            node->get_xml(&text);
            // Replacing an element's text removes its children, so in <a><b/></a> the write to a
            // detaches b while the list is still being read. The markup characters make the next
            // serialisation escape them.
            node->put_text(L"x<&>");
        }
    std::wstring xml;
    document->get_xml(&xml);
    CComPtr<IXMLDOMDocument2> again;
    XmlCreateInstance(CLSID_DOMDocument40, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&again));
    again->loadXML(xml.c_str(), &ok);
    return 0;
}
