#include <gtest/gtest.h>

#include "DidiRes/Common/XmlDocument.h"
#include "platform/kernel/Places.h"

// The track editor's build of the wrapper: the same results, and no log at all.
TEST(XmlDocumentSilent, FailuresAreReturnedWithoutALog) {
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    EXPECT_EQ(reader.LoadXml(L"", &root), E_INVALIDARG);
    ASSERT_EQ(reader.LoadXml(L"<r a='yes'/>", &root), S_OK);
    bool flag = false;
    EXPECT_EQ(reader.GetAttribute(root, L"a", &flag), E_INVALIDARG);
    CXmlDocumentWriter writer;
    EXPECT_EQ(writer.CreateDocument(nullptr), E_POINTER);
    EXPECT_FALSE(std::filesystem::exists(platform::XdgStateHome() / "dezodu"));
}
