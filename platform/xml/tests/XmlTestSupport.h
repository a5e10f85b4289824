// Helpers for the DOM tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/xml/MsXml.h"

namespace xml_test {

// Creates the DOM documents that Load fills, while XmlOf, TextOf and NameOf read nodes back as
// strings. The helpers check with EXPECT_, because ASSERT_ needs a function returning void: a
// failed call marks the test as failed, yet the helper still returns its value.
inline CComPtr<IXMLDOMDocument2> NewDocument() {
    CComPtr<IXMLDOMDocument2> document;
    EXPECT_EQ(XmlCreateInstance(CLSID_DOMDocument40, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&document)),
              S_OK);
    return document;
}

// A document loaded from `text`; fails the test when it does not parse.
inline CComPtr<IXMLDOMDocument2> Load(const wchar_t* text) {
    CComPtr<IXMLDOMDocument2> document = NewDocument();
    bool ok = false;
    // The text is shown on failure, each wide character narrowed to one char, so only ASCII stays
    // readable.
    EXPECT_EQ(document->loadXML(text, &ok), S_OK) << std::string(text, text + wcslen(text));
    EXPECT_TRUE(ok);
    return document;
}

inline std::wstring XmlOf(IXMLDOMNode* node) {
    std::wstring xml;
    EXPECT_EQ(node->get_xml(&xml), S_OK);
    return xml;
}

inline std::wstring TextOf(IXMLDOMNode* node) {
    std::wstring text;
    EXPECT_EQ(node->get_text(&text), S_OK);
    return text;
}

inline std::wstring NameOf(IXMLDOMNode* node) {
    std::wstring name;
    EXPECT_EQ(node->get_nodeName(&name), S_OK);
    return name;
}

}  // namespace xml_test
