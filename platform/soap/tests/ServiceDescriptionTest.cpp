// The WSDL reader and the envelope reader on texts of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/soap/ServiceDescription.h"
#include "platform/soap/SoapMessage.h"
#include "platform/soap/Soap.h"
#include "platform/soap/XmlHelpers.h"

namespace platform::soap {
namespace {

// Describes a single operation, Save. `id` stands in both the request and the response element, so
// it is an argument as well as an output. The result is a short while `id` is an int, so a mix-up
// of the two would show in the types.
constexpr const char* kWsdl = R"(<?xml version="1.0"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:s="http://www.w3.org/2001/XMLSchema" xmlns:tns="urn:t" targetNamespace="urn:t">
  <wsdl:types><s:schema targetNamespace="urn:t">
    <s:element name="Save"><s:complexType><s:sequence>
      <s:element name="name" type="s:string"/><s:element name="id" type="s:int"/>
    </s:sequence></s:complexType></s:element>
    <s:element name="SaveResponse"><s:complexType><s:sequence>
      <s:element name="SaveResult" type="s:short"/><s:element name="id" type="s:int"/>
    </s:sequence></s:complexType></s:element>
  </s:schema></wsdl:types>
  <wsdl:message name="SaveSoapIn"><wsdl:part name="parameters" element="tns:Save"/></wsdl:message>
  <wsdl:message name="SaveSoapOut"><wsdl:part name="parameters" element="tns:SaveResponse"/></wsdl:message>
  <wsdl:portType name="PT"><wsdl:operation name="Save">
    <wsdl:input message="tns:SaveSoapIn"/><wsdl:output message="tns:SaveSoapOut"/>
  </wsdl:operation></wsdl:portType>
  <wsdl:binding name="B" type="tns:PT"><wsdl:operation name="Save">
    <soap:operation soapAction="urn:t/Save"/></wsdl:operation></wsdl:binding>
  <wsdl:service name="S"><wsdl:port name="P" binding="tns:B"><soap:address location="http://h/x"/></wsdl:port></wsdl:service>
</wsdl:definitions>)";

// An answer in an encoding whose bytes do not convert is no XML, and libxml2's own
// report of it does not reach standard error.
TEST(SoapMessageTest, UnconvertibleAnswersFailWithoutPrinting) {
    // Flushed before the switch so that earlier buffered text does not end up in the capture file.
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // Keeps the real standard error so that it can be put back. The redirection works on
    // descriptor 2 itself and so catches writes from inside the C library too.
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    const bool parsed =
        ParseXml("<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><a>\x1b$B\xff\xff</a>") != nullptr;
    // Pushes out anything still buffered while descriptor 2 points at the capture file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // The expectations wait until standard error is restored, so their own messages stay visible
    // and do not count as captured output.
    EXPECT_FALSE(parsed);
    // The duplicated descriptor shares its file position with `capture`, so a single byte written
    // to standard error would make this non-zero.
    EXPECT_EQ(std::ftell(capture), 0L) << "libxml2 printed to standard error";
    std::fclose(capture);
}

// Follows Save through all linked parts of the WSDL: service and port give the address, the
// binding gives the action, and the port type leads through the messages to the schema elements.
TEST(ServiceDescriptionTest, ReadsOperationsArgumentsAndResults) {
    ServiceDescription d;
    std::string error;
    ASSERT_EQ(ReadServiceDescription(kWsdl, "S", "P", d, error), S_OK) << error;
    EXPECT_EQ(d.targetNamespace, "urn:t");
    EXPECT_EQ(d.endpoint, "http://h/x");
    const Operation* save = d.Find("Save");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->soapAction, "urn:t/Save");
    ASSERT_EQ(save->inputs.size(), 2u);
    EXPECT_EQ(save->inputs[0].name, "name");
    EXPECT_EQ(save->inputs[1].type, XsdType::Int);
    ASSERT_TRUE(save->result);
    EXPECT_EQ(save->result->type, XsdType::Short);
    // SaveResult is taken out as the result, so `id` alone remains among the outputs.
    ASSERT_EQ(save->outputs.size(), 1u);
    EXPECT_EQ(save->outputs[0].name, "id");
}

// Covers an unknown service, an unknown port, well-formed XML that is no WSDL, and text that is no
// XML. Each has to give the same error code.
TEST(ServiceDescriptionTest, RefusesOtherServicesPortsAndNonWsdl) {
    ServiceDescription d;
    std::string error;
    EXPECT_EQ(ReadServiceDescription(kWsdl, "Other", "P", d, error), SOAP_E_WSDL);
    EXPECT_EQ(ReadServiceDescription(kWsdl, "S", "Q", d, error), SOAP_E_WSDL);
    EXPECT_EQ(ReadServiceDescription("<html/>", "S", "P", d, error), SOAP_E_WSDL);
    EXPECT_EQ(ReadServiceDescription("not xml", "S", "P", d, error), SOAP_E_WSDL);
    // The XML declaration of kWsdl is cut off because it may only stand at the very start of a
    // document. The rest is the valid description, so the document type alone causes the refusal.
    const std::string withDoctype = std::string("<!DOCTYPE x [<!ENTITY e \"x\">]>") +
                                    std::string(kWsdl).substr(std::string(kWsdl).find("<wsdl:definitions"));
    EXPECT_EQ(ReadServiceDescription(withDoctype, "S", "P", d, error), SOAP_E_WSDL);
}

// The first argument holds all characters with a named escape in EscapeXml, while the header has
// to arrive as markup, unescaped. The exact element string also pins the order of the arguments
// and the default namespace.
TEST(SoapMessageTest, RequestEscapesArgumentsAndCarriesTheHeader) {
    ServiceDescription d;
    std::string error;
    ASSERT_EQ(ReadServiceDescription(kWsdl, "S", "P", d, error), S_OK);
    const std::string xml = BuildRequest(d, *d.Find("Save"), {"a<&>\"b", "7"}, "<H/>");
    EXPECT_NE(xml.find("<soap:Header><H/></soap:Header>"), std::string::npos);
    EXPECT_NE(xml.find("<Save xmlns=\"urn:t\"><name>a&lt;&amp;&gt;&quot;b</name><id>7</id></Save>"),
              std::string::npos);
}

// Uses one `answer` for all the envelopes, so values left from an earlier reading would show up.
// The operation is built by hand, which keeps the test independent of the WSDL reader.
TEST(SoapMessageTest, ReadsResultsOutputsAndFaults) {
    Operation save{"Save", "", {}, Field{"SaveResult", XsdType::Short}, {}};
    SoapAnswer answer;
    std::string error;
    // The envelope prefix is `e` rather than `soap`, as matching must go by namespace and not by
    // prefix.
    ASSERT_TRUE(ReadAnswer(R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body>
        <SaveResponse xmlns="urn:t"><SaveResult>3</SaveResult><id>42</id></SaveResponse></e:Body></e:Envelope>)",
                           save, answer, error));
    EXPECT_FALSE(answer.fault);
    EXPECT_EQ(answer.result, "3");
    ASSERT_EQ(answer.outputs.size(), 1u);
    EXPECT_EQ(answer.outputs[0].second, "42");

    // faultcode has no namespace while ServiceError has one; both are found because the reader
    // accepts any namespace below the fault.
    ASSERT_TRUE(ReadAnswer(R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><e:Fault>
        <faultcode>e:Client</faultcode><faultstring>No &amp; way</faultstring>
        <detail><ServiceError xmlns="urn:t"><Code>NoSession</Code></ServiceError></detail></e:Fault></e:Body></e:Envelope>)",
                           save, answer, error));
    EXPECT_TRUE(answer.fault);
    EXPECT_EQ(answer.faultString, "No & way");
    EXPECT_EQ(answer.detailCode, "NoSession");

    // Here the name is right but the namespace is missing. The next envelope is valid, yet its
    // response belongs to another operation.
    EXPECT_FALSE(ReadAnswer("<Envelope/>", save, answer, error));
    EXPECT_FALSE(ReadAnswer(R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body>
        <OtherResponse/></e:Body></e:Envelope>)", save, answer, error));
}

}  // namespace
}  // namespace platform::soap
