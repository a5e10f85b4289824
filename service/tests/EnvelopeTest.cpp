// The wire format: request envelopes the service accepts or refuses, fault shape, WSDL.
#include <httplib.h>

#include <set>

#include "service/WireContract.h"
#include "service/XmlDoc.h"
#include "service/tests/ServiceTest.h"

namespace service::testing {
namespace {

// Checks what travels over the wire, from hand-written envelopes and plain HTTP requests to the
// service description. Tests wrap a call in a valid envelope or build a broken one, post it, and
// compare the status and fault codes. For the description, ReadWsdl fetches the document and sorts
// it into a WsdlView, which is then held against the same method table that the service exposes.
constexpr const char* kEnvOpen = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>";
constexpr const char* kEnvClose = "</s:Body></s:Envelope>";

// The call goes in as raw text without escaping, so a test can put any markup into the body, wrong
// markup included.
std::string Wrap(const std::string& call) { return kEnvOpen + call + kEnvClose; }

class EnvelopeTest : public ServiceTest {};

TEST_F(EnvelopeTest, AnswersInTheContractShape) {
    SoapReply r = Service().Call("GetMandVer");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.IsFault());
    EXPECT_EQ(r.result, "2.87");
    // The raw text is compared besides the parsed result, because a reply with a prefix or a moved
    // namespace declaration would parse to the same value and still change the wire format.
    EXPECT_NE(r.body.find("<GetMandVerResponse xmlns=\"http://dezodu.invalid/GeneralWebService/\">"
                          "<GetMandVerResult>2.87</GetMandVerResult></GetMandVerResponse>"),
              std::string::npos)
        << r.body;
}

TEST_F(EnvelopeTest, AcceptsPrefixedArgumentsAndAnEmptySoapAction) {
    // The prefix t is bound to the namespace that other requests declare as their default, so the
    // element names are the same to an XML reader.
    const std::string body = Wrap(
        "<t:Authenticate xmlns:t=\"http://dezodu.invalid/GeneralWebService/\"><t:userName>nobody</t:userName>"
        "<t:password>x</t:password></t:Authenticate>");
    SoapReply r = Post(Service().Url(), body, std::string());
    EXPECT_EQ(r.errorCode, "AuthenticationFailed") << r.body;  // read as far as the handler
}

struct BadRequest {
    const char* what;
    std::string body;
    // nullopt sends no SOAPAction header at all, which is refused. An empty string sends an empty
    // header, which names no method and leaves the choice to the body.
    std::optional<std::string> action;
    const char* faultCode;
    const char* errorCode;
};

TEST_F(EnvelopeTest, RefusesBrokenRequestsWithFaults) {
    const std::string ns = "xmlns=\"http://dezodu.invalid/GeneralWebService/\"";
    // Holds the first twelve of Register's thirteen arguments. Sent alone it is one short; with
    // messenger and extra added there are fourteen, one too many.
    const std::string reg13 = "<userName>a</userName><password>b</password><firstName/><lastName/><email/><title/>"
                              "<address/><city/><country/><postcode/><phone/><company/>";
    // Each request breaks one rule and keeps the others, so the expected code can have only one
    // cause. That is why the unknown method and the foreign namespace carry an empty action: a
    // named one could fail as a mismatch first. In the unqualified case only the call has the
    // prefix, which leaves its arguments in no namespace, and "1x" must not be read as 1.
    const std::vector<BadRequest> cases = {
        {"not XML", "<<<", SoapAction("GetMandVer"), "soap:Client", "BadRequest"},
        {"SOAP 1.2", "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>",
         SoapAction("GetMandVer"), "soap:VersionMismatch", "VersionMismatch"},
        {"no body", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", SoapAction("GetMandVer"),
         "soap:Client", "BadRequest"},
        {"unknown method", Wrap("<Nope " + ns + "/>"), std::string(""), "soap:Client", "UnknownMethod"},
        {"other namespace", Wrap("<GetMandVer xmlns=\"urn:other\"/>"), std::string(""), "soap:Client", "BadRequest"},
        {"action of another method", Wrap("<GetMandVer " + ns + "/>"), SoapAction("GetMandLink"), "soap:Client",
         "BadRequest"},
        {"messenger not last", Wrap("<Register " + ns + "><userName>a</userName><password>b</password>"
                                    "<messenger>Dezodu</messenger><firstName/><lastName/><email/><title/><address/>"
                                    "<city/><country/><postcode/><phone/><company/></Register>"),
         SoapAction("Register"), "soap:Client", "BadRequest"},
        {"argument missing", Wrap("<Register " + ns + ">" + reg13 + "</Register>"), SoapAction("Register"),
         "soap:Client", "BadRequest"},
        {"argument too many", Wrap("<Register " + ns + ">" + reg13 + "<messenger/><extra/></Register>"),
         SoapAction("Register"), "soap:Client", "BadRequest"},
        {"unqualified argument", Wrap("<t:Authenticate xmlns:t=\"http://dezodu.invalid/GeneralWebService/\">"
                                      "<userName>a</userName><password>b</password></t:Authenticate>"),
         SoapAction("Authenticate"), "soap:Client", "BadRequest"},
        {"int that is no int", Wrap("<SaveDidi " + ns + "><name>n</name><authorId>1x</authorId><reserved>0</reserved>"
                                    "<serverId>0</serverId><didi/></SaveDidi>"),
         SoapAction("SaveDidi"), "soap:Client", "BadRequest"},
        {"header not understood",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header><x:Tx xmlns:x=\"urn:x\" "
         "s:mustUnderstand=\"1\"/></s:Header><s:Body><GetMandVer " + ns + "/></s:Body></s:Envelope>",
         SoapAction("GetMandVer"), "soap:MustUnderstand", "MustUnderstand"},
        {"no SOAPAction header", Wrap("<GetMandVer " + ns + "/>"), std::nullopt, "soap:Client", "BadRequest"},
        {"two calls", Wrap("<GetMandVer " + ns + "/><GetMandVer " + ns + "/>"), std::string(""), "soap:Client",
         "BadRequest"},
    };
    for (const auto& c : cases) {
        SoapReply r = Post(Service().Url(), c.body, c.action);
        // SOAP 1.1 sends every fault with HTTP status 500, even when the caller is at fault; whose
        // fault it is stands in the fault code.
        EXPECT_EQ(r.status, 500) << c.what;
        EXPECT_EQ(r.faultCode, c.faultCode) << c.what << "\n" << r.body;
        EXPECT_EQ(r.errorCode, c.errorCode) << c.what;
        EXPECT_FALSE(r.faultString.empty()) << c.what;
    }
}

TEST_F(EnvelopeTest, NeverExpandsEntitiesOrReadsFiles) {
    // The process number makes the text unlike anything the service could send by itself, so
    // finding it in a reply proves that the file was read.
    const std::string secret = "TOP-SECRET-" + std::to_string(::getpid());
    const auto file = Dir() / "secret.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(secret.c_str(), f);
    // Closing writes the text out; the file has to be complete and readable before the request, or
    // the test would pass for the wrong reason.
    std::fclose(f);
    // Entity x points to the file on disk and y is defined inline, so both the external and the
    // internal kind are tried as part of the user name.
    const std::string body =
        "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY x SYSTEM \"file://" + file.string() +
        "\"><!ENTITY y \"yyyyyyyyyy\">]><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<Authenticate xmlns=\"http://dezodu.invalid/GeneralWebService/\"><userName>&x;&y;</userName>"
        "<password>p</password></Authenticate></s:Body></s:Envelope>";
    SoapReply r = Post(Service().Url(), body, SoapAction("Authenticate"));
    EXPECT_EQ(r.faultCode, "soap:Client");
    // BadRequest means that the envelope reader stopped the request. Had it reached the login, the
    // answer would be AuthenticationFailed, as for any unknown user.
    EXPECT_EQ(r.errorCode, "BadRequest");
    // The fault's own text is searched too, since an error message that quotes the user name would
    // give the content away just as well.
    EXPECT_EQ(r.body.find(secret), std::string::npos);
    EXPECT_EQ(r.body.find("yyyyyyyyyy"), std::string::npos);
}

TEST_F(EnvelopeTest, HttpLevelRefusals) {
    httplib::Client client(Service().Url());
    auto wrongType = client.Post(std::string(kServicePath), Wrap("<GetMandVer/>"), "application/json");
    // A false result means that no HTTP reply arrived at all. ASSERT ends the test there, before
    // the status is read through an empty result.
    ASSERT_TRUE(wrongType);
    EXPECT_EQ(wrongType->status, 415);
    // The path answers a GET only when the query asks for ?wsdl.
    auto noWsdl = client.Get(std::string(kServicePath));
    ASSERT_TRUE(noWsdl);
    EXPECT_EQ(noWsdl->status, 404);
    // 9 << 20 is 9,437,184 bytes. The size alone has to cause the refusal: the content type is
    // right, and a body that was read would give a SOAP fault instead of 413.
    auto tooLarge = client.Post(std::string(kServicePath), std::string(9u << 20, 'x'), "text/xml");
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->status, 413);
    auto otherPath = client.Get("/etc/passwd");
    ASSERT_TRUE(otherPath);
    EXPECT_EQ(otherPath->status, 404);
}

// The WSDL read back: every operation, its action, its argument order and its types.
struct WsdlView {
    std::string serviceName, portName, binding, location;
    std::map<std::string, std::string> actions;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> elements;  // name -> (child, type)
    // Operations whose input binds a SOAP header, which should be exactly those that need a
    // session.
    std::set<std::string> headerOps;
};

// Problems are recorded with EXPECT, since the function returns a value. After a failed fetch or
// parse the view comes back empty, and the caller's own comparisons then fail as well.
WsdlView ReadWsdl(const std::string& url) {
    httplib::Client client(url);
    auto res = client.Get(std::string(kServicePath) + "?wsdl");
    WsdlView v;
    EXPECT_TRUE(res);
    if (!res) return v;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    std::string error;
    auto doc = XmlDoc::Parse(res->body, error);
    EXPECT_TRUE(doc) << error;
    if (!doc) return v;
    const std::string_view wsdl = "http://schemas.xmlsoap.org/wsdl/";
    const std::string_view soap = "http://schemas.xmlsoap.org/wsdl/soap/";
    const std::string_view xsd = "http://www.w3.org/2001/XMLSchema";
    // One pass over the top level picks out types, binding and service; the other sections are
    // skipped.
    for (const xmlNode* n = XmlDoc::FirstElementChild(doc->Root()); n; n = XmlDoc::NextElement(n)) {
        if (XmlDoc::IsElement(n, wsdl, "types")) {
            const xmlNode* schema = XmlDoc::FirstElementChild(n);
            EXPECT_EQ(XmlDoc::Attribute(schema, "elementFormDefault"), "qualified");
            for (const xmlNode* e = XmlDoc::FirstElementChild(schema); e; e = XmlDoc::NextElement(e)) {
                if (!XmlDoc::IsElement(e, xsd, "element")) continue;
                // Indexing creates the entry even when the element has no children, so a test can
                // tell an empty response from one that isn't described.
                auto& children = v.elements[*XmlDoc::Attribute(e, "name")];
                // Two steps down: from the element to its complexType, and from there to the
                // sequence that lists the arguments.
                const xmlNode* seq = XmlDoc::FirstElementChild(XmlDoc::FirstElementChild(e));
                for (const xmlNode* c = XmlDoc::FirstElementChild(seq); c; c = XmlDoc::NextElement(c))
                    children.emplace_back(*XmlDoc::Attribute(c, "name"), *XmlDoc::Attribute(c, "type"));
            }
        } else if (XmlDoc::IsElement(n, wsdl, "binding")) {
            v.binding = *XmlDoc::Attribute(n, "name");
            for (const xmlNode* op = XmlDoc::FirstElementChild(n); op; op = XmlDoc::NextElement(op)) {
                if (!XmlDoc::IsElement(op, wsdl, "operation")) continue;
                const std::string name = *XmlDoc::Attribute(op, "name");
                for (const xmlNode* c = XmlDoc::FirstElementChild(op); c; c = XmlDoc::NextElement(c)) {
                    // Both WSDL and its SOAP extension have an element called operation, one
                    // inside the other; only the namespace tells them apart. The inner one carries
                    // the action.
                    if (XmlDoc::IsElement(c, soap, "operation")) v.actions[name] = *XmlDoc::Attribute(c, "soapAction");
                    if (XmlDoc::IsElement(c, wsdl, "input"))
                        for (const xmlNode* h = XmlDoc::FirstElementChild(c); h; h = XmlDoc::NextElement(h))
                            if (XmlDoc::IsElement(h, soap, "header")) v.headerOps.insert(name);
                }
            }
        } else if (XmlDoc::IsElement(n, wsdl, "service")) {
            v.serviceName = *XmlDoc::Attribute(n, "name");
            // Reads the first port only, and its first child, the address element, gives the
            // location.
            const xmlNode* port = XmlDoc::FirstElementChild(n);
            v.portName = *XmlDoc::Attribute(port, "name");
            v.location = *XmlDoc::Attribute(XmlDoc::FirstElementChild(port), "location");
        }
    }
    return v;
}

TEST_F(EnvelopeTest, WsdlDescribesEveryMethod) {
    const WsdlView v = ReadWsdl(Service().Url());
    EXPECT_EQ(v.serviceName, "GeneralWebService");
    EXPECT_EQ(v.portName, "GeneralWebServiceSoap");
    EXPECT_EQ(v.binding, "GeneralWebServiceSoap");
    EXPECT_EQ(v.location, Service().Url() + "/server/GeneralWebService.asmx");
    // The equal size and the lookup of each method below together prove that the two sets match:
    // nothing is missing and nothing is extra.
    EXPECT_EQ(v.actions.size(), ServiceMethods().size());
    for (const auto& m : ServiceMethods()) {
        EXPECT_EQ(v.actions.at(std::string(m.name)), "http://dezodu.invalid/GeneralWebService/" + std::string(m.name));
        // Compares in both directions, so a header on a method that needs no session fails as
        // well.
        EXPECT_EQ(v.headerOps.contains(std::string(m.name)), m.needsSession) << m.name;
    }
    const auto& reg = v.elements.at("Register");
    // ASSERT guards front() and back(), which may not be called on an empty list.
    ASSERT_EQ(reg.size(), 13u);
    EXPECT_EQ(reg.front().first, "userName");
    EXPECT_EQ(reg.back().first, "messenger");
    EXPECT_EQ(v.elements.at("RegisterResponse").at(0), std::make_pair(std::string("RegisterResult"), std::string("s:short")));
    const std::vector<std::pair<std::string, std::string>> saveDidi = {
        {"name", "s:string"}, {"authorId", "s:int"}, {"reserved", "s:int"}, {"serverId", "s:int"}, {"didi", "s:string"}};
    EXPECT_EQ(v.elements.at("SaveDidi"), saveDidi);
    // serverId goes both ways: it is the fourth argument of the request and comes back after the
    // result.
    const std::vector<std::pair<std::string, std::string>> saveDidiOut = {{"SaveDidiResult", "s:int"},
                                                                          {"serverId", "s:int"}};
    EXPECT_EQ(v.elements.at("SaveDidiResponse"), saveDidiOut);
    EXPECT_EQ(v.elements.at("FetchAccessoryBySystemNameResponse").at(0).second, "s:base64Binary");
    EXPECT_EQ(v.elements.at("HasVirtualAccessoryResponse").at(0).second, "s:boolean");
    // The response element must be described although it carries no result; at() would throw if it
    // were absent.
    EXPECT_TRUE(v.elements.at("IAmAliveResponse").empty());
}

TEST_F(EnvelopeTest, OmittedMethodsLeaveTheWsdlAndFail) {
    const std::string session = Service().SignUpAndLogin("anna");
    // The methods are hidden while the service runs and after the login, so both the description
    // and the dispatch have to follow the script without a restart.
    for (const char* m : {"AddAuthor", "UpdateCmlTracks", "GetLibraryItemStatus",
                          "FetchAccessoryDisplayNameBySystemName", "FetchAccessoryDescriptionBySystemName"})
        Service().Web().Script().Omit(m);
    const WsdlView v = ReadWsdl(Service().Url());
    // Exactly the five names above are gone, no more.
    EXPECT_EQ(v.actions.size(), ServiceMethods().size() - 5);
    EXPECT_FALSE(v.actions.contains("AddAuthor"));
    EXPECT_FALSE(v.elements.contains("AddAuthorResponse"));
    EXPECT_TRUE(v.actions.contains("SaveDidi"));
    // The session is valid and the arguments are left out, so the answer shows that a hidden
    // method is refused before its arguments are looked at.
    SoapReply r = Service().Call("AddAuthor", {}, session);
    EXPECT_EQ(r.errorCode, "UnknownMethod");
    // The refused call must not have left an author behind in the store.
    EXPECT_EQ(Service().Web().Store().ExistingAuthor(1), std::nullopt);
}

TEST_F(EnvelopeTest, PublicUrlGoesIntoTheWsdl) {
    ServiceConfig config = QuickConfig();
    config.publicUrl = "https://service.example";
    Restart(config);
    // The document is still fetched from the local address; only the location written in it
    // changes, with the public URL replacing scheme, host and port while the service path stays.
    EXPECT_EQ(ReadWsdl(Service().Url()).location, "https://service.example/server/GeneralWebService.asmx");
}

}  // namespace
}  // namespace service::testing
