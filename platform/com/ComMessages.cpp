// Message texts of the COM codes, added to the system message table when the library loads.
#include "platform/com/ComError.h"
#include "platform/kernel/SystemMessage.h"

#include <string>

namespace {

struct RegisterComMessages {
    RegisterComMessages() {
        struct Entry {
            HRESULT code;
            const wchar_t* text;
        };
        static const Entry kEntries[] = {
            {DISP_E_UNKNOWNINTERFACE, L"Unknown interface."},
            {DISP_E_MEMBERNOTFOUND, L"Member not found."},
            {DISP_E_PARAMNOTFOUND, L"Parameter not found."},
            {DISP_E_TYPEMISMATCH, L"Type mismatch."},
            {DISP_E_UNKNOWNNAME, L"Unknown name."},
            {DISP_E_NONAMEDARGS, L"No named arguments."},
            {DISP_E_BADVARTYPE, L"Bad variable type."},
            {DISP_E_EXCEPTION, L"Exception occurred."},
            {DISP_E_OVERFLOW, L"Out of present range."},
            {DISP_E_BADINDEX, L"Invalid index."},
            {DISP_E_ARRAYISLOCKED, L"Memory is locked."},
            {DISP_E_BADPARAMCOUNT, L"Invalid number of parameters."},
            {CONNECT_E_NOCONNECTION, L"The connection does not exist."},
            {CONNECT_E_CANNOTCONNECT, L"The sink does not support the interface of the connection point."},
            {CO_E_NOTINITIALIZED, L"CoInitialize has not been called."},
            {CO_E_CLASSSTRING, L"Invalid class string."},
            {RPC_E_CHANGED_MODE, L"Cannot change thread mode after it is set."},
        };
        for (const auto& e : kEntries)
            platform::RegisterMessageText(static_cast<DWORD>(e.code), std::wstring(e.text) + L"\r\n");
    }
};

const RegisterComMessages g_registerComMessages;

}  // namespace
