// CClientHost's operations on the web service: each builds its command and runs it.
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/CmdAddAuthor.h"
#include "jovixserv/client/CmdConnect.h"
#include "jovixserv/client/CmdDownloadAccessory.h"
#include "jovixserv/client/CmdFinishProgram.h"
#include "jovixserv/client/CmdGetAccessoriesNamesAndDescriptions.h"
#include "jovixserv/client/CmdGetMandVer.h"
#include "jovixserv/client/CmdHasVirtualAccessory.h"
#include "jovixserv/client/CmdIAmAlive.h"
#include "jovixserv/client/CmdLogin.h"
#include "jovixserv/client/CmdLogout.h"
#include "jovixserv/client/CmdRegister.h"
#include "jovixserv/client/CmdStartProgram.h"
#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/common/TracePoint.h"

// Runs a CCmdConnect without a notify target. The login and later service calls go through the
// SOAP client this command stores, so it comes first. The command ends with S_FALSE when the SOAP
// client cannot be made, a success code that FAILED does not catch.
HRESULT CClientHost::Connect() {
    CComPtr<CCmdConnect> command;
    HRESULT hr = CreateInstance(&command);
    return FAILED(hr) ? hr : Execute(command, nullptr);
}

// Needs the SOAP client made by Connect, because the command attaches its session header handler
// to that client.
HRESULT CClientHost::Login(const LoginCredentials& credentials) {
    CComPtr<CCmdLogin> command;
    HRESULT hr = CreateInstance(&command, credentials);
    return FAILED(hr) ? hr : Execute(command, nullptr);
}

HRESULT CClientHost::Logout() {
    CComPtr<CCmdLogout> command;
    HRESULT hr = CreateInstance(&command);
    return FAILED(hr) ? hr : Execute(command, nullptr);
}

// Two results come back: the HRESULT says whether the call worked, and answer receives the
// service's own code, which can be nonzero for a taken user name although the call succeeded.
// answer may be null.
HRESULT CClientHost::Register(const RegistrationInfo& info, std::int32_t* answer) {
    CComPtr<CCmdRegister> command;
    HRESULT hr = CreateInstance(&command, info);
    // The local pointer keeps the command alive after Execute returns, so its answer can be read
    // below. That read relies on Execute having finished the command when the target is null.
    if (SUCCEEDED(hr)) hr = TRACE_POINT().Check(Execute(command, nullptr));
    if (SUCCEEDED(hr) && answer != nullptr) *answer = command->GetAnswer();
    return hr;
}

HRESULT CClientHost::GetMandVer(std::string& mandatoryVersion, std::string& mandatoryLink,
                                std::string& optionalVersion, std::string& optionalLink) {
    CComPtr<CCmdGetMandVer> command;
    HRESULT hr = CreateInstance(&command);
    if (SUCCEEDED(hr)) hr = TRACE_POINT().Check(Execute(command, nullptr));
    // Leaves before the first assignment, so a failure keeps all four of the caller's strings as
    // they were.
    if (FAILED(hr)) return hr;
    mandatoryVersion = command->MandatoryVersion();
    mandatoryLink = command->MandatoryLink();
    optionalVersion = command->OptionalVersion();
    optionalLink = command->OptionalLink();
    return hr;
}

// The completion goes to target, whose cookie lets the window tell this request from its others.
HRESULT CClientHost::IAmAlive(const NotifyTarget& target) {
    CComPtr<CCmdIAmAlive> command;
    HRESULT hr = CreateInstance(&command);
    return FAILED(hr) ? hr : Execute(command, &target);
}

// *answer is not written on failure, so test the HRESULT before using the value.
HRESULT CClientHost::HasVirtualAccessory(bool* answer) {
    CComPtr<CCmdHasVirtualAccessory> command;
    HRESULT hr = CreateInstance(&command);
    if (SUCCEEDED(hr)) hr = TRACE_POINT().Check(Execute(command, nullptr));
    if (SUCCEEDED(hr) && answer != nullptr) *answer = command->GetAnswer();
    return hr;
}

// folder is kept in the command for the list reader and is not sent to the service. The list
// belongs to the command and reaches the window as the notification's data, so the window must
// copy what it needs before the notification ends.
HRESULT CClientHost::GetAccessoriesAsync(const std::string& folder, const NotifyTarget& target) {
    CComPtr<CCmdGetAccessoriesNamesAndDescriptions> command;
    HRESULT hr = CreateInstance(&command, folder);
    return FAILED(hr) ? hr : Execute(command, &target);
}

// Starts from names alone: the command derives kind and key from sysname and asks the service for
// the display texts. item, which may be null, receives a copy of the completed record.
HRESULT CClientHost::DownloadAccessory(const std::string& folder, const std::string& sysname, CListItem* item) {
    CComPtr<CCmdDownloadAccessory> command;
    HRESULT hr = CreateInstance(&command, folder, sysname);
    if (SUCCEEDED(hr)) hr = TRACE_POINT().Check(Execute(command, nullptr));
    if (SUCCEEDED(hr) && item != nullptr) *item = command->GetItem();
    return hr;
}

// Starts from an existing record, so the name and description are requested only where they are
// empty. The command fills its own copy; the caller's item stays unchanged and the completed
// record arrives with the notification.
HRESULT CClientHost::DownloadAccessoryAsync(const CListItem& item, const NotifyTarget& target,
                                            IClientCommand** out) {
    CComPtr<CCmdDownloadAccessory> command;
    HRESULT hr = CreateInstance(&command, item);
    return FAILED(hr) ? hr : Execute(command, &target, out);
}

HRESULT CClientHost::StartProgram(const std::string& program) {
    CComPtr<CCmdStartProgram> command;
    HRESULT hr = CreateInstance(&command, program);
    return FAILED(hr) ? hr : Execute(command, nullptr);
}

HRESULT CClientHost::FinishProgram(const std::string& program) {
    CComPtr<CCmdFinishProgram> command;
    HRESULT hr = CreateInstance(&command, program);
    return FAILED(hr) ? hr : Execute(command, nullptr);
}

// A service without AddAuthor still gives success and sets *authorId to 0, so success alone does
// not mean that a number was received.
HRESULT CClientHost::AddAuthor(std::int32_t* authorId) {
    CComPtr<CCmdAddAuthor> command;
    HRESULT hr = CreateInstance(&command);
    if (SUCCEEDED(hr)) hr = TRACE_POINT().Check(Execute(command, nullptr));
    if (SUCCEEDED(hr) && authorId != nullptr) *authorId = command->GetAuthorId();
    return hr;
}
