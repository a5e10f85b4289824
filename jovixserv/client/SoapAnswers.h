// Reading a web method's answer as the type the command expects: an answer of another
// type is a failure (DISP_E_TYPEMISMATCH, thrown as ComException and logged), never read
// as something it is not.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComBSTR.h"
#include "platform/com/ComVariant.h"

class CSoapDispatchDriver;

// Text (VT_BSTR) as 8-bit text; a null string reads as empty.
std::string AnswerText(const VARIANT& answer, const char* method);
// The BSTR itself, copied (null stays null).
CComBSTR AnswerBstr(const VARIANT& answer, const char* method);
SHORT AnswerShort(const VARIANT& answer, const char* method);
LONG AnswerLong(const VARIANT& answer, const char* method);
VARIANT_BOOL AnswerBool(const VARIANT& answer, const char* method);
// A one-dimensional array of bytes.
std::vector<unsigned char> AnswerBytes(const VARIANT& answer, const char* method);

// Throws E_ACCESSDENIED (with error information saying why) unless the service's
// endpoint may carry credentials: HTTPS, or HTTP to this computer.
void CheckCredentialsTransport(const CSoapDispatchDriver& driver);
