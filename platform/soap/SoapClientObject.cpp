/*
 * Lets late-bound callers use a web service as if its operations were methods of a COM object.
 * Initialisation fetches the WSDL and keeps the parsed description; name lookup then turns
 * operation names into dispatch ids, and Invoke maps those ids back to operations of the same
 * description. A call turns its VARIANT arguments into text, posts one envelope and converts the
 * answer into a result and written-back arguments. The description, the transport settings and the
 * header writer are state shared between calls, so web methods have to wait until initialisation
 * has succeeded.
 */
#include "platform/soap/SoapClientObject.h"

#include <sodium.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/com/BstrText.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/SafeArray.h"
#include "platform/kernel/Text.h"
#include "platform/soap/SoapMessage.h"

namespace platform::soap {
namespace {

// A decimal xsd:int or xsd:short with optional blanks around it.
bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t' || *begin == '\r' || *begin == '\n') ++begin;
    // Blank text is refused here rather than read as zero.
    if (*begin == 0) return false;
    char* end = nullptr;
    // strtoll reports overflow through errno and leaves errno alone on success, so an old value
    // has to be cleared first.
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    if (errno != 0 || end == begin) return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
    // Nothing but blanks may follow the digits. The range check keeps the callers' narrowing casts
    // lossless: 40000 passes as Int but fails as Short, whose upper limit is 32767.
    if (*end != 0 || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// Blank-only text gives an empty string. The + 1 makes the last kept character count: in " 1 " the
// first and last positions are both 1, which gives a length of 1.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The answer's text as the WSDL types it; false when it is no value of that type.
bool ToVariant(const std::string& text, XsdType type, VARIANT* value) {
    // On failure no branch leaves the VARIANT owning memory, so the caller may return without
    // clearing it.
    long long number = 0;
    switch (type) {
        // Strings keep their surrounding blanks; the other handled types ignore them.
        case XsdType::String:
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(Utf8ToWide(text).c_str());
            return value->bstrVal != nullptr;
        case XsdType::Int:
            if (!ParseInteger(text, INT32_MIN, INT32_MAX, number)) return false;
            value->vt = VT_I4;
            value->lVal = static_cast<LONG>(number);
            return true;
        case XsdType::Short:
            if (!ParseInteger(text, INT16_MIN, INT16_MAX, number)) return false;
            value->vt = VT_I2;
            value->iVal = static_cast<SHORT>(number);
            return true;
        case XsdType::Boolean: {
            const std::string word = Trimmed(text);
            if (word != "true" && word != "false" && word != "1" && word != "0") return false;
            value->vt = VT_BOOL;
            // VARIANT_TRUE is -1, not 1, so the word is mapped instead of storing a C++ bool.
            value->boolVal = (word == "true" || word == "1") ? VARIANT_TRUE : VARIANT_FALSE;
            return true;
        }
        case XsdType::Base64Binary: {
            // Four base64 characters carry three bytes. Rounding down and adding three leaves room
            // for a partial last group and keeps the buffer non-empty: 10 characters give 10 / 4 *
            // 3 + 3 = 9 bytes.
            std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
            size_t length = 0;
            const char* end = nullptr;
            // When given an end pointer, the decoder reports where it stopped instead of failing
            // on a foreign character. The text therefore counts as valid only if `end` has reached
            // its very end.
            if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                                  sodium_base64_VARIANT_ORIGINAL) != 0 ||
                end != text.data() + text.size())
                return false;
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
            if (array == nullptr) return false;
            void* data = nullptr;
            if (FAILED(SafeArrayAccessData(array, &data))) {
                SafeArrayDestroy(array);
                return false;
            }
            // An array of no elements may have no data block, and memcpy must not get a null
            // pointer even for zero bytes.
            if (length != 0) std::memcpy(data, bytes.data(), length);
            SafeArrayUnaccessData(array);
            // The VARIANT owns the array from here on; VariantClear frees it.
            value->vt = VT_ARRAY | VT_UI1;
            value->parray = array;
            return true;
        }
        case XsdType::Other: break;
    }
    return false;
}

// The text of one argument; false for a type the client does not send.
bool ArgumentText(const VARIANT& value, std::string& text) {
    switch (value.vt) {
        case VT_BSTR:
            text = BstrToUtf8(value.bstrVal);
            return true;
        case VT_I4: text = std::to_string(value.lVal); return true;
        case VT_I2: text = std::to_string(value.iVal); return true;
        case VT_BOOL: text = value.boolVal ? "true" : "false"; return true;
        // A long passed by reference is sent with its current value. CallOperation may later store
        // the server's value through the same pointer, so this null check protects that write too.
        case VT_BYREF | VT_I4:
            if (value.plVal == nullptr) return false;
            text = std::to_string(*value.plVal);
            return true;
        // A missing value is sent as an element without text; the element itself is not left out.
        case VT_EMPTY:
        case VT_NULL: text.clear(); return true;
        default: return false;
    }
}

// Init refuses a description for which this is false, so a WSDL cannot direct the calls to a
// different server than the one it was read from.
bool SameServer(const std::string& wsdlUrl, const std::string& endpoint) {
    if (SameOrigin(wsdlUrl, endpoint)) return true;
    // The service may name itself 127.0.0.1 where the client said localhost.
    return IsLoopbackUrl(wsdlUrl) && IsLoopbackUrl(endpoint) && UrlScheme(wsdlUrl) == UrlScheme(endpoint);
}

}  // namespace

// Resolves only names[0]. Further names would be argument names; they stay DISPID_UNKNOWN and make
// the whole lookup return DISP_E_UNKNOWNNAME. The fixed members are compared first, so a web
// method with the same name as one of them is not found here. Without a service description,
// operation names are unknown as well.
HRESULT SoapClientObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (i == 0 && names[0] != nullptr) {
            if (dispatch::NameEquals(names[0], L"MSSoapInit")) ids[0] = DISPID_SOAPCLIENT_MSSOAPINIT;
            else if (dispatch::NameEquals(names[0], L"HeaderHandler")) ids[0] = DISPID_SOAPCLIENT_HEADERHANDLER;
            else if (dispatch::NameEquals(names[0], L"ConnectorProperty")) ids[0] = DISPID_SOAPCLIENT_CONNECTORPROPERTY;
            else if (m_service)
                for (size_t k = 0; k < m_service->operations.size(); ++k)
                    if (dispatch::NameEquals(names[0], Utf8ToWide(m_service->operations[k].name).c_str())) {
                        // The id is the operation's position in the description: index 2 becomes
                        // 0x00010002. An id kept by a caller may therefore mean another operation
                        // after initialisation with a different WSDL.
                        ids[0] = kFirstMethodId + static_cast<DISPID>(k);
                        break;
                    }
        }
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT SoapClientObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* exception, UINT* argError) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    // A null `params` counts as a call without arguments, so the handlers below can take a
    // reference.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (params == nullptr) params = &none;
    if (params->cArgs != 0 && params->rgvarg == nullptr) return E_INVALIDARG;
    // Done before any handler runs: a failed call leaves an empty result, and the handlers can set
    // the type without clearing an old value.
    if (result != nullptr) VariantInit(result);
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // Automation passes the new value of a property as the single named argument
    // DISPID_PROPERTYPUT, which stands at rgvarg[0]. Named arguments are not supported anywhere
    // else.
    if (put && (params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
                params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return DISP_E_PARAMNOTFOUND;
    if (!put && params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;

    if (id == DISPID_SOAPCLIENT_MSSOAPINIT && (flags & DISPATCH_METHOD)) return Init(*params, exception);
    if (id == DISPID_SOAPCLIENT_CONNECTORPROPERTY && (put || (flags & DISPATCH_PROPERTYGET)))
        return ConnectorProperty(flags, *params, result, exception);
    if (id == DISPID_SOAPCLIENT_HEADERHANDLER && put) return PutHeaderHandler(*params, exception);
    if (m_service && id >= kFirstMethodId && (flags & DISPATCH_METHOD)) {
        // Reverses the numbering of GetIDsOfNames: 0x00010003 gives index 3. An index past the
        // last operation falls through to DISP_E_MEMBERNOTFOUND.
        const size_t index = static_cast<size_t>(id - kFirstMethodId);
        if (index < m_service->operations.size())
            return CallOperation(m_service->operations[index], *params, result, exception, argError);
    }
    // A web method id used without a description gets an error text of its own instead of a bare
    // "member not found".
    if (!m_service && id >= kFirstMethodId)
        return Fail(SOAP_E_NOTINITIALIZED, "the SOAP client has not read its service description", exception);
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT SoapClientObject::Init(const DISPPARAMS& params, EXCEPINFO* exception) {
    if (params.cArgs < 3 || params.cArgs > 4) return DISP_E_BADPARAMCOUNT;
    // rgvarg holds the arguments in reverse order. With three arguments the URL, service and port
    // are at 2, 1 and 0; with four they are at 3, 2 and 1, and slot 0 is not read.
    const UINT last = params.cArgs - 1;
    for (UINT i = 0; i < 3; ++i)
        if (params.rgvarg[last - i].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    const std::string url = BstrToUtf8(params.rgvarg[last].bstrVal);
    const std::string serviceName = BstrToUtf8(params.rgvarg[last - 1].bstrVal);
    const std::string portName = BstrToUtf8(params.rgvarg[last - 2].bstrVal);
    // From here on the old description is gone, so a failed initialisation leaves the object
    // without web methods rather than still calling the former service. The argument errors above
    // leave it in place.
    m_service.reset();

    HttpAnswer answer;
    std::string error;
    HRESULT hr = m_transport.Get(url, answer, error);
    if (FAILED(hr)) return Fail(hr, error, exception);
    if (answer.status != 200)
        return Fail(SOAP_E_HTTPSTATUS,
                    "the service description " + url + " answered HTTP " + std::to_string(answer.status), exception);
    ServiceDescription description;
    hr = ReadServiceDescription(answer.body, serviceName, portName, description, error);
    if (FAILED(hr)) return Fail(hr, error + " (" + url + ")", exception);
    if (!SameServer(url, description.endpoint))
        return Fail(SOAP_E_WSDL,
                    "the service description " + url + " sends the calls to another server: " + description.endpoint,
                    exception);
    // Stored only after every check has passed, so a set m_service means that there is an accepted
    // endpoint to call.
    m_service = std::move(description);
    return S_OK;
}

// Reads or writes one named setting. A read carries just the name, a write the name and the value.
// The name is the first argument and so the last in rgvarg, which leaves the new value at index 0.
HRESULT SoapClientObject::ConnectorProperty(WORD flags, const DISPPARAMS& params, VARIANT* result,
                                            EXCEPINFO* exception) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (params.cArgs != (put ? 2u : 1u)) return DISP_E_BADPARAMCOUNT;
    const VARIANT& nameArg = params.rgvarg[params.cArgs - 1];
    if (nameArg.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    // A null BSTR is an empty string: SysStringLen gives 0 for it, but the wstring constructor
    // still needs a real pointer.
    const std::wstring name(nameArg.bstrVal ? nameArg.bstrVal : L"", SysStringLen(nameArg.bstrVal));

    if (!put) {
        if (result == nullptr) return E_POINTER;
        const bool timeout = dispatch::NameEquals(name.c_str(), L"Timeout");
        if (timeout || dispatch::NameEquals(name.c_str(), L"ConnectTimeout")) {
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(timeout ? m_transport.TimeoutMs() : m_transport.ConnectTimeoutMs());
            return S_OK;
        }
        // Reading EndPointURL without a description gives an empty string, not an error. The write
        // branch does not accept that name, so the endpoint comes from the WSDL alone.
        std::string text;
        if (dispatch::NameEquals(name.c_str(), L"ProxyServer")) text = m_transport.Proxy();
        else if (dispatch::NameEquals(name.c_str(), L"EndPointURL")) text = m_service ? m_service->endpoint : std::string();
        else return Fail(E_INVALIDARG, "the connector has no property " + WideToUtf8(name), exception);
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(Utf8ToWide(text).c_str());
        return result->bstrVal ? S_OK : E_OUTOFMEMORY;
    }

    const VARIANT& value = params.rgvarg[0];
    if (dispatch::NameEquals(name.c_str(), L"ProxyServer")) {
        if (value.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        m_transport.SetProxy(BstrToUtf8(value.bstrVal));
        return S_OK;
    }
    if (dispatch::NameEquals(name.c_str(), L"Timeout") || dispatch::NameEquals(name.c_str(), L"ConnectTimeout")) {
        VARIANT number;
        VariantInit(&number);
        // The caller may hand over another numeric type or text, such as "5000", so the value is
        // converted first. The converted VT_I4 owns nothing and needs no clearing.
        if (FAILED(VariantChangeType(&number, &value, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        if (number.lVal <= 0) return Fail(E_INVALIDARG, "a time-out must be positive", exception);
        if (dispatch::NameEquals(name.c_str(), L"Timeout")) m_transport.SetTimeoutMs(number.lVal);
        else m_transport.SetConnectTimeoutMs(number.lVal);
        return S_OK;
    }
    return Fail(E_INVALIDARG, "the connector has no settable property " + WideToUtf8(name), exception);
}

// Sets the object that supplies the header entries of later requests. An empty, null or
// null-pointer value removes the current one. An object without ISoapHeaderWriter is refused, and
// the current one stays in use.
HRESULT SoapClientObject::PutHeaderHandler(const DISPPARAMS& params, EXCEPINFO* exception) {
    if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
    const VARIANT& value = params.rgvarg[0];
    IUnknown* object = nullptr;
    if (value.vt == VT_DISPATCH) object = value.pdispVal;
    else if (value.vt == VT_UNKNOWN) object = value.punkVal;
    else if (value.vt != VT_EMPTY && value.vt != VT_NULL) return DISP_E_TYPEMISMATCH;
    CComPtr<ISoapHeaderWriter> writer;
    if (object != nullptr &&
        FAILED(object->QueryInterface(IID_ISoapHeaderWriter, reinterpret_cast<void**>(&writer))))
        return Fail(E_NOINTERFACE, "the header handler writes no headers", exception);
    m_headerWriter = writer;
    return S_OK;
}

// Runs one web method from its arguments to its result. The caller's variables are written only
// after every check of the answer has passed, so a failed call leaves them as they were.
HRESULT SoapClientObject::CallOperation(const Operation& operation, const DISPPARAMS& params, VARIANT* result,
                                        EXCEPINFO* exception, UINT* argError) {
    // The equal counts also let the write-back loop below use an argument's index for
    // operation.inputs.
    if (params.cArgs != operation.inputs.size()) return DISP_E_BADPARAMCOUNT;
    std::vector<std::string> arguments(params.cArgs);
    for (UINT i = 0; i < params.cArgs; ++i)
        if (!ArgumentText(params.rgvarg[params.cArgs - 1 - i], arguments[i])) {
            // COM expects the position within rgvarg, not the logical one: of three arguments, a
            // bad first one is reported as 2.
            if (argError) *argError = params.cArgs - 1 - i;
            return DISP_E_TYPEMISMATCH;
        }

    std::string header;
    // The writer is asked anew for each call. Its string belongs to this method, so it is copied
    // and freed before the HRESULT is tested; otherwise a failing writer could leak it.
    if (m_headerWriter) {
        CComBSTR ns(Utf8ToWide(m_service->targetNamespace).c_str());
        BSTR headerXml = nullptr;
        const HRESULT hr = m_headerWriter->WriteHeaders(ns, &headerXml);
        header = BstrToUtf8(headerXml);
        SysFreeString(headerXml);
        if (FAILED(hr)) return Fail(hr, "the header handler failed", exception);
    }

    const std::string request = BuildRequest(*m_service, operation, arguments, header);
    HttpAnswer http;
    std::string error;
    HRESULT hr = m_transport.Post(m_service->endpoint, request, operation.soapAction, http, error);
    if (FAILED(hr)) return Fail(hr, error, exception);
    // SOAP 1.1 sends faults with HTTP status 500, so that body is still read. Other statuses
    // besides 200 fail without a look at the body.
    if (http.status != 200 && http.status != 500)
        return Fail(SOAP_E_HTTPSTATUS,
                    operation.name + ": the server answered HTTP " + std::to_string(http.status), exception);
    SoapAnswer answer;
    if (!ReadAnswer(http.body, operation, answer, error)) return Fail(SOAP_E_BADANSWER, operation.name + ": " + error, exception);
    // Checked before the status, so a fault sent with status 200 fails the call as well. A fault
    // string "No way" with the detail code "NoSession" becomes "No way (NoSession)".
    if (answer.fault) {
        std::string text = answer.faultString.empty() ? "the service answered a fault" : answer.faultString;
        if (!answer.detailCode.empty()) text += " (" + answer.detailCode + ")";
        return Fail(SOAP_E_FAULT, text, exception);
    }
    if (http.status != 200) return Fail(SOAP_E_BADANSWER, operation.name + ": HTTP 500 without a fault", exception);

    VARIANT value;
    VariantInit(&value);
    // Without a declared result the value stays VT_EMPTY, and that is what the caller receives.
    if (operation.result) {
        if (!answer.hasResult)
            return Fail(SOAP_E_BADANSWER, operation.name + ": the answer holds no result", exception);
        if (!ToVariant(answer.result, operation.result->type, &value))
            return Fail(SOAP_E_BADANSWER, operation.name + ": the result does not have the declared type",
                        exception);
    }
    // The written-back arguments: all of them are read before any is written.
    std::vector<std::pair<LONG*, LONG>> writeBack;
    // Pairs by-reference longs with outputs of the same name. For inputs name and id, i = 1 looks
    // at rgvarg[0]; an output id of "42" is noted for that pointer. The first matching output
    // wins. An argument without a matching output keeps its value, and an output without such an
    // argument is ignored.
    for (UINT i = 0; i < params.cArgs; ++i) {
        const VARIANT& arg = params.rgvarg[params.cArgs - 1 - i];
        if (arg.vt != (VT_BYREF | VT_I4)) continue;
        for (const auto& [name, text] : answer.outputs) {
            if (name != operation.inputs[i].name) continue;
            long long number = 0;
            if (!ParseInteger(text, INT32_MIN, INT32_MAX, number)) {
                // The result may already own a string or an array, which would leak on this early
                // return.
                VariantClear(&value);
                return Fail(SOAP_E_BADANSWER, operation.name + ": " + name + " is no number", exception);
            }
            writeBack.emplace_back(arg.plVal, static_cast<LONG>(number));
            break;
        }
    }
    for (const auto& [target, number] : writeBack) *target = number;
    // The plain copy hands any string or array over to the caller, so `value` must not be cleared
    // after it. Without a receiver it is freed here.
    if (result != nullptr) *result = value;
    else VariantClear(&value);
    return S_OK;
}

}  // namespace platform::soap
