/*
 * Turns the VARIANT answered by a web call into a plain C++ or COM value. Each reader passes the
 * answer through Expect before it touches the union member of that type, and nothing is converted.
 * The method name serves only the error text. Failures leave as ComException, so a caller needs no
 * result code.
 */
#include "jovixserv/client/SoapAnswers.h"

#include <cstring>

#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/common/ComException.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/BstrText.h"
#include "platform/com/SafeArray.h"
#include "platform/kernel/Text.h"
#include "platform/soap/Soap.h"

namespace {

// The match is exact: a VT_I4 answer fails where VT_I2 is expected, even if its number would fit.
void Expect(const VARIANT& answer, VARTYPE vt, const char* method) {
    if (answer.vt == vt) return;
    throw ComException(ReportError(TRACE_POINT(), DISP_E_TYPEMISMATCH,
                                   L"%s answered a value of type %u where type %u was expected", method,
                                   static_cast<unsigned>(answer.vt), static_cast<unsigned>(vt)));
}

}  // namespace

std::string AnswerText(const VARIANT& answer, const char* method) {
    Expect(answer, VT_BSTR, method);
    return platform::BstrToUtf8(answer.bstrVal);
}

CComBSTR AnswerBstr(const VARIANT& answer, const char* method) {
    Expect(answer, VT_BSTR, method);
    CComBSTR copy;
    // Copying by the BSTR's stored length keeps embedded nulls, where a copy up to the first
    // terminator would stop early.
    copy.Attach(SysAllocStringLen(answer.bstrVal, SysStringLen(answer.bstrVal)));
    // Only a missing copy of a real string means that memory ran out.
    if (answer.bstrVal != nullptr && !copy) throw ComException(E_OUTOFMEMORY);
    return copy;
}

SHORT AnswerShort(const VARIANT& answer, const char* method) {
    Expect(answer, VT_I2, method);
    return answer.iVal;
}

LONG AnswerLong(const VARIANT& answer, const char* method) {
    Expect(answer, VT_I4, method);
    return answer.lVal;
}

VARIANT_BOOL AnswerBool(const VARIANT& answer, const char* method) {
    Expect(answer, VT_BOOL, method);
    return answer.boolVal;
}

std::vector<unsigned char> AnswerBytes(const VARIANT& answer, const char* method) {
    Expect(answer, static_cast<VARTYPE>(VT_ARRAY | VT_UI1), method);
    SAFEARRAY* array = answer.parray;
    LONG low = 0, high = -1;
    if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &low)) ||
        FAILED(SafeArrayGetUBound(array, 1, &high)))
        throw ComException(ReportError(TRACE_POINT(), DISP_E_TYPEMISMATCH, L"%s answered no byte array", method));
    // Both bounds are inclusive: 0 and 9 give 10 bytes, while 0 and -1 give an empty vector.
    // Allocating before the array is locked means that a throwing allocation cannot leave it
    // locked.
    std::vector<unsigned char> bytes(static_cast<size_t>(high - low + 1));
    void* data = nullptr;
    if (FAILED(TRACE_POINT().Check(SafeArrayAccessData(array, &data))))
        throw ComException(E_UNEXPECTED);
    if (!bytes.empty()) std::memcpy(bytes.data(), data, bytes.size());
    SafeArrayUnaccessData(array);
    return bytes;
}

void CheckCredentialsTransport(const CSoapDispatchDriver& driver) {
    const std::string endpoint = driver.EndPoint();
    if (platform::soap::CanCarryCredentials(endpoint.c_str())) return;
    throw ComException(ReportError(TRACE_POINT(), E_ACCESSDENIED,
                                   L"The name and password are sent only over HTTPS or to this computer; the server "
                                   L"address %s uses plain HTTP",
                                   endpoint.c_str()));
}
