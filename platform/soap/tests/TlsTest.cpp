// HTTPS: a server whose certificate nobody vouches for is refused.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "platform/com/Com.h"
#include "testing/TempDir.h"
#include "platform/soap/Soap.h"

TEST(TlsTest, ASelfSignedCertificateIsRefused) {
    testing_support::TempDir dir;
    const std::string cert = (dir.Path() / "cert.pem").string(), key = (dir.Path() / "key.pem").string();
    // The certificate is made afresh for each run and signed with its own key, so no trust store
    // can contain it. Its name matches the address used below, which leaves the missing trust as
    // the reason for refusal.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout '" + key +
                             "' -out '" + cert + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate here";
    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    // Set by any request that gets through. It must stay false, as the client has to give up
    // during the handshake, before it sends a request.
    bool served = false;
    server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        served = true;
        res.set_content("<x/>", "text/xml");
    });
    // Binding comes before the thread starts, so the port is known and a connection can already
    // queue.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    IDispatch* object = nullptr;
    ASSERT_EQ(platform::soap::CreateObject(kSoapClientProgId, &object), S_OK);
    CComDispatchDriver client;
    client.Attach(object);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/server/GeneralWebService.asmx?wsdl";
    CComVariant args[] = {CComVariant(url.c_str()), CComVariant("GeneralWebService"),
                          CComVariant("GeneralWebServiceSoap"), CComVariant(static_cast<LPCOLESTR>(nullptr))};
    EXPECT_EQ(client.InvokeN(DISPID_SOAPCLIENT_MSSOAPINIT, args, 4), SOAP_E_CONNECTION);
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    CComBSTR text;
    info->GetDescription(&text);
    EXPECT_NE(std::wstring(text.View()).find(L"certificate"), std::wstring::npos) << std::wstring(text.View()).size();
    EXPECT_FALSE(served);
    // The thread returns from listening only after stop, so joining first would wait forever.
    server.stop();
    thread.join();
}
