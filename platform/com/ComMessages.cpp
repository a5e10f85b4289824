// Message texts of the COM codes, added to the system message table when the library loads.
#include "platform/com/ComError.h"
#include "platform/kernel/SystemMessage.h"

#include <string>

namespace {

// Pairs COM failure codes with English texts and hands each pair to RegisterMessageText. All the
// work happens in the constructor, which runs once, when the namespace-scope object at the end is
// initialised; no other code calls into this one. Nothing here fixes the order against static
// initialisers in other source files, so one that runs earlier cannot count on these texts. For
// the same reason RegisterMessageText has to be usable before main starts.
struct RegisterComMessages {
    RegisterComMessages() {
        struct Entry {
            HRESULT code;
            // Points at a string literal, which lives as long as the program's code, so nothing
            // frees it.
            const wchar_t* text;
        };
        // Each code has one row. The loop below does not look for duplicates, so a second row for
        // a code would register that code twice.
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
            {CLASS_E_NOAGGREGATION, L"Class does not support aggregation (or class object is remote)."},
            {CLASS_E_CLASSNOTAVAILABLE, L"ClassFactory cannot supply requested class."},
            {REGDB_E_READREGDB, L"Could not read key from registry."},
            {REGDB_E_WRITEREGDB, L"Could not write key to registry."},
            {REGDB_E_CLASSNOTREG, L"Class not registered."},
            {REGDB_E_IIDNOTREG, L"Interface not registered."},
            {CO_E_DLLNOTFOUND, L"DLL for class not found."},
            {CO_E_ERRORINDLL, L"Error in the DLL."},
            {CO_E_OBJNOTREG, L"Object is not registered."},
            {CO_E_OBJNOTCONNECTED, L"Object is not connected to server."},
            {CO_E_SERVER_EXEC_FAILURE, L"Server execution failed."},
            {RPC_E_SERVERFAULT, L"The server threw an exception."},
            {RPC_E_DISCONNECTED, L"The object invoked has disconnected from its clients."},
            {RPC_E_WRONG_THREAD, L"The application called an interface that was marshalled for a different thread."},
            {RPC_E_INVALID_OBJREF, L"The marshalled interface data packet (OBJREF) has an invalid or unknown format."},
            {STG_E_INVALIDFUNCTION, L"Unable to perform requested operation."},
            {STG_E_INSUFFICIENTMEMORY, L"There is insufficient memory available to complete operation."},
            {STG_E_INVALIDPOINTER, L"Invalid pointer error."},
            {STG_E_READFAULT, L"A disk error occurred during a read operation."},
            {STG_E_INVALIDPARAMETER, L"The parameter is incorrect."},
            {STG_E_MEDIUMFULL, L"There is insufficient disk space to complete operation."},
        };
        // The cast turns the signed code into an unsigned key with the same bits:
        // DISP_E_TYPEMISMATCH stays 0x80020005. The line break is appended here, so a row whose
        // text already ended in one would be registered with two.
        for (const auto& e : kEntries)
            platform::RegisterMessageText(static_cast<DWORD>(e.code), std::wstring(e.text) + L"\r\n");
    }
};

// Exists only for its constructor's effect. As no other file can refer to it, a linker that takes
// only needed objects from a static library may leave this one out, and the texts with it.
const RegisterComMessages g_registerComMessages;

}  // namespace
