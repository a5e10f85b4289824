/*
 * Fetches the accessory catalogue as text and has the installed reader turn it into list records
 * for m_folder.
 */
#include "jovixserv/client/CmdGetAccessoriesNamesAndDescriptions.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/client/AccessoryHandlers.h"
#include "jovixserv/common/TracePoint.h"

HRESULT CCmdGetAccessoriesNamesAndDescriptions::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    // Both results are reset before the call, so a failed rerun does not leave the previous
    // catalogue behind.
    m_list.clear();
    m_reply.Empty();
    const CComVariant answer = block.Call(block.GetMethodId(L"FetchAccessoryNamesAndDescriptions"));
    m_reply = AnswerBstr(answer, "FetchAccessoryNamesAndDescriptions");
    // From here on m_reply stays available through GetReply even if the reader is absent or fails.
    if (!m_reply) return TRACE_POINT().Check(E_POINTER);
    const AccessoryListReader reader = GetAccessoryListReader();
    if (reader == nullptr)
        return LogError(TRACE_POINT(), E_NOTIMPL, L"No reader of the accessory list is installed");
    return TRACE_POINT().Check(reader(m_reply, m_folder, m_list));
}
