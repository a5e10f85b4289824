/*
 * Turns each event into one dispatch call: the arguments are copied into a VARIANT array, sent
 * through FireDispatch and then freed.
 */
#include "didi2mp3/dexoeditor/ProxyEditorEvents.h"

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

namespace {

// A VT_BSTR copy of `text` (null stays null).
VARIANT BstrArgument(BSTR text) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    // The length comes from the BSTR itself, so embedded null characters are copied too.
    V_BSTR(&v) = text != nullptr ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
    return v;
}

VARIANT ShortArgument(short value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I2;
    V_I2(&v) = value;
    return v;
}

// N is deduced from the array, so the count passed matches the arguments, 3 for
// Fire_OnEditFinished.
template <std::size_t N>
HRESULT Fire(CConnectionPointImpl& point, DISPID id, VARIANT (&args)[N]) {
    const HRESULT hr = point.FireDispatch(id, args, static_cast<UINT>(N));
    // The array owns its string copies, so they are freed whether or not the call succeeded.
    for (VARIANT& arg : args) VariantClear(&arg);
    return hr;
}

}  // namespace

HRESULT CProxy_IProxyEditorEvents::Fire_OnEditStarted(BSTR mp3File) {
    VARIANT args[] = {BstrArgument(mp3File)};
    return Fire(*this, DISPID_ONEDITSTARTED, args);
}

HRESULT CProxy_IProxyEditorEvents::Fire_OnEditFinished(BSTR mp3File, BSTR xmlContent, short errorCode) {
    VARIANT args[] = {BstrArgument(mp3File), BstrArgument(xmlContent), ShortArgument(errorCode)};
    return Fire(*this, DISPID_ONEDITFINISHED, args);
}

HRESULT CProxy_IProxyEditorEvents::Fire_OnEditSaved(BSTR mp3File, BSTR xmlContent) {
    VARIANT args[] = {BstrArgument(mp3File), BstrArgument(xmlContent)};
    return Fire(*this, DISPID_ONEDITSAVED, args);
}
