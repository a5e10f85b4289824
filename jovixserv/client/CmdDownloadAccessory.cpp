/*
 * Completes an accessory record and installs its archive. The missing display texts are fetched
 * first, then the archive, which goes with the record to the installed unpacker. The same m_item
 * is filled here, returned by GetItem and passed to the notification.
 */
#include "jovixserv/client/CmdDownloadAccessory.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/client/AccessoryHandlers.h"
#include "jovixserv/client/AccessoryNames.h"
#include "jovixserv/common/TracePoint.h"

CCmdDownloadAccessory::CCmdDownloadAccessory(const std::string& folder, const std::string& sysname) {
    m_item.folder = folder;
    m_item.sysname = sysname;
    m_item.kind = GetToolTypeFromName(sysname);
    // The kind must be set first, because the key is derived from the name and the kind together.
    m_item.key = GetKeyFromName(sysname, m_item.kind);
}

HRESULT CCmdDownloadAccessory::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    const CComVariant sysname(m_item.sysname.c_str());
    // A record made from folder and sysname has no name yet, so it is asked for. If the service
    // lacks the method, the name stays empty and the download goes on; the description works the
    // same way.
    if (m_item.name.empty()) {
        const DISPID id = block.GetMethodId(L"FetchAccessoryDisplayNameBySystemName");
        if (id != DISPID_UNKNOWN)
            m_item.name = AnswerText(block.Call(id, {sysname}), "FetchAccessoryDisplayNameBySystemName");
    }
    if (m_item.description.empty()) {
        const DISPID id = block.GetMethodId(L"FetchAccessoryDescriptionBySystemName");
        if (id != DISPID_UNKNOWN)
            m_item.description = AnswerText(block.Call(id, {sysname}), "FetchAccessoryDescriptionBySystemName");
    }
    const std::vector<unsigned char> archive = AnswerBytes(
        block.Call(block.GetMethodId(L"FetchAccessoryBySystemName"), {sysname}), "FetchAccessoryBySystemName");
    const AccessoryArchiveUnpacker unpacker = GetAccessoryArchiveUnpacker();
    if (unpacker == nullptr)
        return LogError(TRACE_POINT(), E_NOTIMPL, L"No unpacker of accessory archives is installed");
    // archive is freed on return, so the unpacker must not keep the pointer to its bytes.
    return TRACE_POINT().Check(unpacker(archive.data(), archive.size(), m_item));
}
