/*
 * Builds SOAP envelopes, posts them over HTTP and takes the answers apart into a SoapReply. Call
 * chains BuildEnvelope and Post, and RunningService passes its own URL to Call. Post reports
 * trouble through fields left empty instead of throwing, so tests should compare the status or the
 * result.
 */
#include "service/tests/SoapCaller.h"

#include <httplib.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "service/XmlDoc.h"
#include "service/XmlWriter.h"

namespace service::testing {

std::string BuildEnvelope(const std::string& method, const Args& args, const std::optional<std::string>& session) {
    XmlWriter w;
    w.Start("soap", "Envelope", kSoapEnvelopeNamespace);
    if (session) {
        // The header block is closed again here, because Body has to be its sibling. Body and the
        // method element stay open for Finish.
        w.Start("soap", "Header").Start({}, kSessionHeader, kServiceNamespace);
        w.Element({}, kSessionIdElement, *session).End().End();
    }
    w.Start("soap", "Body").Start({}, method, kServiceNamespace);
    for (const auto& [name, value] : args) w.Element({}, name, value);
    return w.Finish();
}

SoapReply Post(const std::string& baseUrl, const std::string& body, const std::optional<std::string>& soapAction) {
    httplib::Client client(baseUrl);
    httplib::Headers headers;
    if (soapAction) headers.emplace("SOAPAction", "\"" + *soapAction + "\"");
    auto res = client.Post(std::string(kServicePath), headers, body, "text/xml; charset=utf-8");
    SoapReply reply;
    // Without an HTTP answer the status stays 0. A body that is not XML still gives status and
    // body, but neither result nor fault.
    if (!res) return reply;
    reply.status = res->status;
    reply.body = res->body;
    std::string error;
    auto doc = XmlDoc::Parse(reply.body, error);
    if (!doc) return reply;
    // The root's first element is taken as the Body, so this counts on answers that have no Header
    // before it.
    const xmlNode* bodyNode = XmlDoc::FirstElementChild(doc->Root());
    const xmlNode* top = XmlDoc::FirstElementChild(bodyNode);
    if (!top) return reply;
    if (XmlDoc::IsElement(top, kSoapEnvelopeNamespace, "Fault")) {
        for (const xmlNode* f = XmlDoc::FirstElementChild(top); f; f = XmlDoc::NextElement(f)) {
            const std::string_view name = reinterpret_cast<const char*>(f->name);
            if (name == "faultcode") reply.faultCode = XmlDoc::Text(f);
            if (name == "faultstring") reply.faultString = XmlDoc::Text(f);
            // The code is the first element inside the detail's own first element.
            if (name == "detail") reply.errorCode = XmlDoc::Text(XmlDoc::FirstElementChild(XmlDoc::FirstElementChild(f)));
        }
        return reply;
    }
    const std::string responseName = reinterpret_cast<const char*>(top->name);
    // Cuts the 8 letters of "Response": GetMandVerResponse gives GetMandVerResult. Children with
    // other names are kept as written-back arguments, in document order.
    const std::string resultName = responseName.substr(0, responseName.size() - 8) + "Result";
    for (const xmlNode* c = XmlDoc::FirstElementChild(top); c; c = XmlDoc::NextElement(c)) {
        // A child in a foreign namespace fails the calling test, but reading goes on.
        EXPECT_EQ(XmlDoc::NamespaceOf(c), kServiceNamespace);
        const std::string name = reinterpret_cast<const char*>(c->name);
        if (name == resultName) reply.result = XmlDoc::Text(c);
        else reply.outArgs.emplace_back(name, XmlDoc::Text(c));
    }
    return reply;
}

SoapReply Call(const std::string& baseUrl, const std::string& method, const Args& args,
               const std::optional<std::string>& session) {
    return Post(baseUrl, BuildEnvelope(method, args, session), SoapAction(method));
}

ServiceConfig QuickConfig() {
    ServiceConfig config;
    config.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
    config.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    return config;
}

// The unused fields are sent as empty elements, not left out.
Args Registration(const std::string& user, const std::string& password) {
    return {{"userName", user}, {"password", password}, {"firstName", ""}, {"lastName", ""}, {"email", ""},
            {"title", ""},      {"address", ""},        {"city", ""},      {"country", ""},  {"postcode", ""},
            {"phone", ""},      {"company", ""},        {"messenger", ""}};
}

RunningService::RunningService(const std::filesystem::path& folder, ServiceConfig config) {
    ServiceOptions options;
    options.dataFolder = folder;
    options.config = std::move(config);
    m_web = std::make_unique<WebService>(std::move(options));
    // Started in the constructor, so that port and URL can be used as soon as the object exists.
    m_web->Start();
}

std::string RunningService::SignUpAndLogin(const std::string& user, const std::string& password) {
    Args fields = {{"userName", user},   {"password", password}, {"firstName", "Anna"}, {"lastName", "Berg"},
                   {"email", "a@b.c"},   {"title", "Mrs."},      {"address", "Street 1"}, {"city", "Town"},
                   {"country", "Land"},  {"postcode", "1234"},   {"phone", "555"},      {"company", "Co"},
                   {"messenger", "Dezodu"}};
    SoapReply reg = Call("Register", fields);
    // EXPECT is used because gtest's ASSERT macros need a function returning void. After a failure
    // the test goes on, with an empty session if the login gave none.
    EXPECT_EQ(reg.result.value_or("?"), "0") << reg.body;
    SoapReply login = Call("Authenticate", {{"userName", user}, {"password", password}});
    EXPECT_TRUE(login.result) << login.body;
    return login.result.value_or("");
}

}  // namespace service::testing
