// The SOAP client object driven through IDispatch, as the commands drive it, against the
// local service on an ephemeral port.
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/kernel/Kernel.h"
#include "platform/soap/Soap.h"
#include "service/tests/ServiceTest.h"

namespace {

using service::testing::ServiceTest;

// A short name that keeps the argument lists below readable: each SOAP argument travels as a
// variant, and a narrow literal becomes its string form.
CComVariant Text(const char* text) { return CComVariant(text); }

// Runs the client against the service that the base class supplies through Service(). A test calls
// Connect first, since that makes the client and loads the method names, then Login if the method
// needs a session, then Call.
class SoapClientTest : public ServiceTest {
protected:
    // A new client initialised from the service's WSDL; the MSSoapInit result.
    HRESULT Connect(const std::string& url = {}) {
        // A test may connect twice, as NoServerIsAConnectionFailure does, so the former client is
        // let go before a new one takes its place.
        m_client.Release();
        IDispatch* object = nullptr;
        EXPECT_EQ(platform::soap::CreateObject(kSoapClientProgId, &object), S_OK);
        // Attach takes over the reference that CreateObject handed out, so nothing here has to
        // release object.
        m_client.Attach(object);
        // An empty url stands for the fixture's own service. Any other is a base to which the same
        // path is added, which lets a test aim at a stopped server or at a path that does not
        // exist.
        const std::string wsdl = (url.empty() ? Service().Url() : url) + "/server/GeneralWebService.asmx?wsdl";
        // The last argument is a string that is null. The cast picks the string constructor, as a
        // bare nullptr would not say which pointer type is meant.
        CComVariant args[] = {Text(wsdl.c_str()), Text("GeneralWebService"), Text("GeneralWebServiceSoap"),
                              CComVariant(static_cast<LPCOLESTR>(nullptr))};
        return m_client.InvokeN(DISPID_SOAPCLIENT_MSSOAPINIT, args, 4);
    }
    // The result code is dropped on purpose: for an unknown name the tests expect the id to come
    // back as DISPID_UNKNOWN, not as the 0 it starts with.
    DISPID IdOf(const wchar_t* name) {
        DISPID id = 0;
        m_client.GetIDOfName(name, &id);
        return id;
    }
    // The arguments come by value so that a braced list can be passed and InvokeN still gets an
    // array it may write to. A by-reference argument carries the caller's pointer, so its value
    // arrives in the caller's variable despite the copies.
    HRESULT Call(const wchar_t* name, std::vector<CComVariant> args, CComVariant* result) {
        return m_client.InvokeN(IdOf(name), args.data(), static_cast<UINT>(args.size()), result);
    }
    // ConnectorProperty is one property with an index: the name goes along as the index and the
    // value is what is stored under it.
    HRESULT PutConnector(const char* name, const CComVariant& value) {
        CComVariant index = Text(name);
        return m_client.PutProperty(DISPID_SOAPCLIENT_CONNECTORPROPERTY, &value, &index, 1);
    }
    // Gives an empty string when there is no error object. By COM's rules GetErrorInfo takes the
    // object away from the thread, so read the text once for each failure.
    static std::wstring ErrorText() {
        CComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, &info) != S_OK) return L"";
        CComBSTR text;
        info->GetDescription(&text);
        return std::wstring(text.View());
    }
    // Logs in and installs a header handler with the session.
    void Login() {
        // Must follow Connect, because the handler is installed in the current client and another
        // Connect replaces that object.
        const std::string session = Service().SignUpAndLogin("anna");
        IDispatch* handler = nullptr;
        // An ASSERT that fails here leaves only Login; the calling test goes on, without a
        // session.
        ASSERT_EQ(platform::soap::CreateObject(kHeaderHandlerProgId, &handler), S_OK);
        CComDispatchDriver driver;
        driver.Attach(handler);
        CComVariant sessionText = Text(session.c_str());
        ASSERT_EQ(driver.Invoke1(DISPID_HEADERHANDLER_SETSESSION, &sessionText), S_OK);
        CComVariant value(static_cast<IDispatch*>(driver));
        // An object is assigned by reference, which hands over the handler itself and not a value
        // read from it.
        ASSERT_EQ(m_client.PutPropertyByRef(DISPID_SOAPCLIENT_HEADERHANDLER, &value), S_OK);
    }

    CComDispatchDriver m_client;
};

TEST_F(SoapClientTest, CallsAMethodOfTheWsdlAndReadsItsString) {
    ASSERT_EQ(Connect(), S_OK);
    CComVariant result;
    ASSERT_EQ(Call(L"GetMandVer", {}, &result), S_OK);
    // The type is settled before bstrVal is read, since the members of a variant share their
    // storage.
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_STREQ(result.bstrVal, L"2.87");
}

TEST_F(SoapClientTest, UnknownAndOmittedMethodsHaveNoDispatchId) {
    // The method has to be left out before Connect, which is when the client reads the WSDL and
    // learns the names.
    Service().Web().Script().Omit("AddAuthor");
    ASSERT_EQ(Connect(), S_OK);
    EXPECT_EQ(IdOf(L"AddAuthor"), DISPID_UNKNOWN);
    EXPECT_EQ(IdOf(L"NoSuchMethod"), DISPID_UNKNOWN);
    EXPECT_NE(IdOf(L"IAmAlive"), DISPID_UNKNOWN);
    EXPECT_EQ(IdOf(L"iamalive"), IdOf(L"IAmAlive"));  // names are matched without regard to case
    CComVariant result;
    // Call runs into the same error for an unknown name, because IdOf hands it DISPID_UNKNOWN.
    EXPECT_EQ(m_client.Invoke0(DISPID_UNKNOWN, &result), DISP_E_MEMBERNOTFOUND);
}

TEST_F(SoapClientTest, AFaultIsAFailureWithItsTextAsErrorInformation) {
    Service().Web().Script().Fault("GetMandVer", "Server", "The moon is in the way");
    ASSERT_EQ(Connect(), S_OK);
    CComVariant result;
    EXPECT_EQ(Call(L"GetMandVer", {}, &result), SOAP_E_FAULT);
    // The error text is the fault's message followed by a word in parentheses. The session tests
    // search this text for the word that tells one fault from another.
    EXPECT_EQ(ErrorText(), L"The moon is in the way (Scripted)");
    EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST_F(SoapClientTest, TheSessionHeaderGoesWithEveryCallAfterItIsSet) {
    ASSERT_EQ(Connect(), S_OK);
    CComVariant result;
    EXPECT_EQ(Call(L"IAmAlive", {}, &result), SOAP_E_FAULT);  // no session yet
    EXPECT_NE(ErrorText().find(L"NoSession"), std::wstring::npos);
    Login();
    EXPECT_EQ(Call(L"IAmAlive", {}, &result), S_OK);
    // IAmAlive has no return value, so success leaves the result empty, while HasVirtualAccessory
    // below fills it with a boolean.
    EXPECT_EQ(result.vt, VT_EMPTY);
    ASSERT_EQ(Call(L"HasVirtualAccessory", {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    // The client still sends its header, but the server no longer knows the session. The fault
    // therefore changes from NoSession to UnknownSession, which shows that the header did arrive.
    Service().Web().Sessions().Clear();
    EXPECT_EQ(Call(L"IAmAlive", {}, &result), SOAP_E_FAULT);
    EXPECT_NE(ErrorText().find(L"UnknownSession"), std::wstring::npos);
}

TEST_F(SoapClientTest, ByReferenceIntegersAreWrittenBack) {
    ASSERT_EQ(Connect(), S_OK);
    Login();
    // Starts at 0, so a positive number afterwards can only come from the write-back; the return
    // value must carry the same number.
    LONG serverId = 0;
    CComVariant result;
    ASSERT_EQ(Call(L"SaveDidi",
                   {Text("customDidi"), CComVariant(0), CComVariant(0), CComVariant(&serverId),
                    Text("<DidiResource><FILES/><ATTRIBUTES/></DidiResource>")},
                   &result),
              S_OK)
        << std::string(platform::WideToUtf8(ErrorText()));
    EXPECT_GT(serverId, 0);
    ASSERT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, serverId);
}

TEST_F(SoapClientTest, AnAnswerOfTheWrongFormIsAFailure) {
    ASSERT_EQ(Connect(), S_OK);
    Login();
    // Neither text is a value of its type. The second begins like a number, so a parser that
    // stopped at the first wrong character would accept it as 12.
    Service().Web().Script().Reply("HasVirtualAccessory", "maybe", 1);
    Service().Web().Script().Reply("SaveDidi", "12x", 1);
    CComVariant result;
    EXPECT_EQ(Call(L"HasVirtualAccessory", {}, &result), SOAP_E_BADANSWER);
    EXPECT_EQ(result.vt, VT_EMPTY);
    LONG serverId = 5;
    EXPECT_EQ(Call(L"SaveDidi",
                   {Text("customDidi"), CComVariant(0), CComVariant(0), CComVariant(&serverId),
                    Text("<DidiResource/>")},
                   &result),
              SOAP_E_BADANSWER);
    EXPECT_EQ(serverId, 5);  // nothing written back from a bad answer
}

TEST_F(SoapClientTest, ArgumentsMustMatchTheWsdl) {
    ASSERT_EQ(Connect(), S_OK);
    CComVariant result;
    EXPECT_EQ(Call(L"Authenticate", {Text("anna")}, &result), DISP_E_BADPARAMCOUNT);
    // Two arguments satisfy the count check, so it is the null interface pointer that is refused
    // here, by its type.
    EXPECT_EQ(Call(L"Authenticate", {Text("anna"), CComVariant(static_cast<IUnknown*>(nullptr))}, &result),
              DISP_E_TYPEMISMATCH);
}

TEST_F(SoapClientTest, ASlowAnswerRunsIntoTheTimeOut) {
    ASSERT_EQ(Connect(), S_OK);
    // The answer would take a minute: the call comes back before it only by giving up.
    Service().Web().Script().Delay("GetMandVer", std::chrono::minutes(1), 1);
    // Set after Connect, so the short limit does not apply to loading the WSDL. The value counts
    // milliseconds: 300 seconds would be five minutes, and the delayed answer would come first.
    ASSERT_EQ(PutConnector("Timeout", CComVariant(300)), S_OK);
    CComVariant result;
    EXPECT_EQ(Call(L"GetMandVer", {}, &result), HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT));
    EXPECT_EQ(Service().Web().Script().DelaysEnded(), 0) << "the call waited for the answer";
    EXPECT_FALSE(ErrorText().empty());
}

TEST_F(SoapClientTest, ConnectorPropertiesAreReadBack) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(PutConnector("ProxyServer", Text("<CURRENT_USER>")), S_OK);
    // A time-out of 0 is an error and does not mean waiting without limit.
    EXPECT_EQ(PutConnector("Timeout", CComVariant(0)), E_INVALIDARG);
    EXPECT_EQ(PutConnector("NoSuchProperty", Text("x")), E_INVALIDARG);
    CComVariant index = Text("EndPointURL");
    CComVariant value;
    VARIANT* out = &value;
    // Reading a property with an index goes through Invoke itself: one argument, the index, and no
    // named arguments.
    DISPPARAMS params{&index, nullptr, 1, 0};
    ASSERT_EQ(m_client->Invoke(DISPID_SOAPCLIENT_CONNECTORPROPERTY, IID_NULL, LOCALE_USER_DEFAULT,
                               DISPATCH_PROPERTYGET, &params, out, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    // The test never sets this property, so the value comes from the loaded WSDL: the service's
    // address without the query.
    EXPECT_EQ(platform::WideToUtf8(value.bstrVal), Service().Url() + "/server/GeneralWebService.asmx");
}

TEST_F(SoapClientTest, AWsdlThatSendsCallsToAnotherServerIsRefused) {
    service::ServiceConfig config = service::testing::QuickConfig();
    // The WSDL still loads from the local service but names another host for the calls. That host
    // lies in a range reserved for documentation, and the refusal comes from Connect, before any
    // method is called.
    config.publicUrl = "http://192.0.2.1:80";
    Restart(config);
    EXPECT_EQ(Connect(), SOAP_E_WSDL);
    EXPECT_NE(ErrorText().find(L"192.0.2.1"), std::wstring::npos);
}

TEST_F(SoapClientTest, NoServerIsAConnectionFailure) {
    // The address is kept from before the stop, so Connect need not ask a stopped service for it.
    const std::string url = Service().Url();
    Service().Web().Stop();
    EXPECT_EQ(Connect(url), HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT));
    EXPECT_EQ(Connect("http://127.0.0.1:1/nothing"), HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT));
}

TEST_F(SoapClientTest, LoopbackIsNeverReachedThroughAProxy) {
    // Both spellings are set and both exemption lists removed, so only the client's own rule can
    // keep the proxy out of the way.
    setenv("http_proxy", "http://192.0.2.1:3128", 1);
    setenv("HTTP_PROXY", "http://192.0.2.1:3128", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    EXPECT_EQ(Connect(), S_OK);
    // The proxy is now also named to the client directly. Nothing useful answers at that address,
    // so a call that succeeds must have gone straight to the service.
    ASSERT_EQ(PutConnector("ProxyServer", Text("http://192.0.2.1:3128")), S_OK);
    CComVariant result;
    EXPECT_EQ(Call(L"GetMandVer", {}, &result), S_OK);
}

TEST_F(SoapClientTest, OtherHttpAnswersAreFailures) {
    // Here a server answers, but with an error status; below, a scheme other than HTTP counts as a
    // failed connection.
    EXPECT_EQ(Connect(Service().Url() + "/elsewhere"), SOAP_E_HTTPSTATUS);
    EXPECT_EQ(Connect("ftp://127.0.0.1:1"), SOAP_E_CONNECTION);
}

// Program ids and member names are matched whatever their case, and only as a whole.
TEST(SoapNamesTest, CaseDoesNotCountButEveryLetterDoes) {
    CComDispatchDriver handler;
    IDispatch* object = nullptr;
    ASSERT_EQ(platform::soap::CreateObject(L"sessioninfoclient.CLIENTHEADERHANDLER", &object), S_OK);
    handler.Attach(object);
    DISPID id = 0;
    EXPECT_EQ(handler.GetIDOfName(L"setSESSIONinfo", &id), S_OK);
    EXPECT_EQ(id, DISPID_HEADERHANDLER_SETSESSION);
    // One letter too few, then one too many: a comparison that stopped at the end of the shorter
    // string would accept both.
    EXPECT_EQ(handler.GetIDOfName(L"SetSessionInf", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(handler.GetIDOfName(L"SetSessionInfoX", &id), DISP_E_UNKNOWNNAME);

    CComDispatchDriver client;
    object = nullptr;
    ASSERT_EQ(platform::soap::CreateObject(L"mssoap.soapclient30", &object), S_OK);
    client.Attach(object);
    EXPECT_EQ(client.GetIDOfName(L"mssoapinit", &id), S_OK);
    EXPECT_EQ(id, DISPID_SOAPCLIENT_MSSOAPINIT);
    EXPECT_EQ(client.GetIDOfName(L"MSSoapIni", &id), DISP_E_UNKNOWNNAME);
    // The variable still holds the pointer that the client took over, so it is cleared to make the
    // null check below speak of this call.
    object = nullptr;
    EXPECT_EQ(platform::soap::CreateObject(L"MSSOAP.SoapClient3", &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(SoapClientTest, OnlyTheTwoClassesAreMade) {
    IDispatch* object = nullptr;
    EXPECT_EQ(platform::soap::CreateObject(L"MSSOAP.Other", &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

}  // namespace

TEST(CredentialsTest, OnlyHttpsOrLoopbackMayCarryThem) {
    // Loopback is the whole 127 block, localhost and the bracketed IPv6 form, and neither scheme
    // nor host depends on case.
    for (const char* url : {"https://example.org/x", "http://127.0.0.1:18087", "http://127.4.5.6/", "http://localhost:1",
                            "http://[::1]:8080/a", "HTTP://LOCALHOST/"})
        EXPECT_TRUE(platform::soap::CanCarryCredentials(url)) << url;
    // Near misses: the next block up, a host name that merely begins with a loopback address, an
    // IPv6 neighbour, and a loopback address under the wrong scheme. Empty, malformed and null
    // input give false as well.
    for (const char* url : {"http://example.org/x", "http://128.0.0.1/", "http://127.0.0.1.example.org/",
                            "ftp://127.0.0.1/", "", "not a url", "http://[::2]/"})
        EXPECT_FALSE(platform::soap::CanCarryCredentials(url)) << url;
    EXPECT_FALSE(platform::soap::CanCarryCredentials(nullptr));
}
