/*
 * Turns the catalogue text into records by way of an XML document. The attributes of each element
 * are first fetched as text, then converted, and the type attribute picks how the kind is found:
 * from the system name, from the is_basic flag, or fixed for tracks. The key depends on the kind,
 * so it comes after it. A record joins the list only at the end of its pass, once its type and
 * name have been accepted.
 */
#include "jovixserv/client/AccessoryList.h"

#include <cstdlib>

#include "jovixserv/client/AccessoryArchive.h"
#include "jovixserv/client/AccessoryNames.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/Text.h"
#include "platform/xml/MsXml.h"

namespace {

// The order must match the enum below, whose values index both this table and the texts read
// through it.
const wchar_t* const kAttributes[] = {L"id",    L"name",     L"sysname",  L"description",    L"score",
                                      L"type",  L"is_basic", L"cml_hash", L"tool_votes_cnt", L"interactivity_level"};
// kCount must stay last: it sizes the array of texts and bounds the loop that fills it.
enum { kId, kName, kSysname, kDescription, kScore, kType, kIsBasic, kCmlHash, kVotes, kLevel, kCount };

// The value of a text by automation's rules; false when it does not convert.
bool ToInt(const std::wstring& text, std::int32_t& value) {
    CComVariant variant(text.c_str());
    // On failure `value` is left untouched, so a caller can set its default beforehand.
    if (FAILED(variant.ChangeType(VT_I4))) return false;
    value = variant.lVal;
    return true;
}

bool ToBool(const std::wstring& text, bool& value) {
    CComVariant variant(text.c_str());
    if (FAILED(variant.ChangeType(VT_BOOL))) return false;
    value = variant.boolVal != VARIANT_FALSE;
    return true;
}

// The author of a track tool: between the last '-' before the last '_' and that '_'.
std::string AuthorFromName(const std::string& sysname) {
    // For "a-bob_x" the underscore is at 5 and the dash at 1, so three characters from position 2
    // are taken: "bob".
    const std::size_t underscore = sysname.rfind('_');
    // An underscore at 0 has nothing before it, and would make the start of the next search,
    // underscore - 1, wrap around.
    if (underscore == std::string::npos || underscore == 0) return {};
    const std::size_t dash = sysname.rfind('-', underscore - 1);
    if (dash == std::string::npos || dash == 0) return {};
    return sysname.substr(dash + 1, underscore - dash - 1);
}

}  // namespace

HRESULT ReadAccessoryList(BSTR xml, const std::string& folder, std::vector<CListItem>& items) {
    // Emptied before the first check, so that no failure leaves the caller with records of an
    // earlier reading.
    items.clear();
    if (xml == nullptr) return TRACE_POINT().Check(E_POINTER);
    CComPtr<IXMLDOMDocument2> document;
    HRESULT hr = TRACE_POINT().Check(
        XmlCreateInstance(CLSID_DOMDocument, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&document)));
    if (FAILED(hr)) return hr;
    bool loaded = false;
    hr = document->loadXML(xml, &loaded);
    // S_FALSE is a success code that FAILED lets through, so it is tested on its own.
    if (FAILED(hr) || hr == S_FALSE || !loaded) return TRACE_POINT().Check(E_UNEXPECTED);
    CComPtr<IXMLDOMNodeList> nodes;
    if (FAILED(hr = TRACE_POINT().Check(document->selectNodes(L"accessory_batch/accessory", &nodes)))) return hr;
    if (!nodes) return TRACE_POINT().Check(E_POINTER);
    LONG count = 0;
    if (FAILED(hr = TRACE_POINT().Check(nodes->get_length(&count)))) return hr;
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        if (FAILED(hr = TRACE_POINT().Check(nodes->get_item(i, &node)))) return hr;
        if (!node) return TRACE_POINT().Check(E_POINTER);
        CComPtr<IXMLDOMElement> element;
        if (FAILED(XmlQuery(node.p, &element.p)) || !element) return TRACE_POINT().Check(E_POINTER);
        std::wstring values[kCount];
        for (int a = 0; a < kCount; ++a)
            if (FAILED(hr = TRACE_POINT().Check(element->getAttribute(kAttributes[a], &values[a])))) return hr;

        CListItem item;
        // Unlike ToInt, wcstol takes leading digits and ignores the rest: "12abc" gives 12, and
        // text without a number gives 0.
        item.id = static_cast<std::int32_t>(std::wcstol(values[kId].c_str(), nullptr, 10));
        item.name = platform::WideToUtf8(values[kName]);
        item.sysname = platform::WideToUtf8(values[kSysname]);
        item.description = platform::WideToUtf8(values[kDescription]);
        // The results are ignored on purpose: a text that does not convert leaves the field as
        // CListItem initialised it, and the record is still kept.
        ToInt(values[kScore], item.score);
        ToInt(values[kVotes], item.votes);
        ToInt(values[kLevel], item.interactivityLevel);
        item.folder = folder;
        item.colorIcon = item.sysname + "_Color50.bmp";
        item.grayIcon = item.sysname + "_Gray50.bmp";
        item.animatedIcon = item.sysname + "_Color50.gif";
        std::int32_t type = 0;
        // A type that does not convert counts as 0, so the name decides the kind instead of the
        // record being dropped.
        if (!ToInt(values[kType], type)) type = 0;
        if (type == 0) {
            item.kind = GetToolTypeFromName(item.sysname);
        } else if (type == 1) {
            bool basic = false;
            // Kind 7 needs a flag that both converts and is true; an unreadable one gives 6.
            item.kind = ToBool(values[kIsBasic], basic) && basic ? 7 : 6;
        } else if (type == 2) {
            item.kind = 8;
            item.trackId = platform::WideToUtf8(values[kCmlHash]);
            item.author = AuthorFromName(item.sysname);
        } else {
            LogError(TRACE_POINT(), E_INVALIDARG, L"Accessory '%s' has the unknown type %d", item.sysname.c_str(), type);
            // Skips just this accessory; a failing XML call, in contrast, ends the whole reading.
            continue;
        }
        // Needs the final kind, because kind 2 takes its key from the second part of the name.
        item.key = GetKeyFromName(item.sysname, item.kind);
        // An empty name is dropped here without a log entry, ahead of the check that logs its
        // refusals.
        if (item.sysname.empty()) continue;
        if (!IsSafeSysname(item.sysname)) {
            LogError(TRACE_POINT(), E_INVALIDARG, L"Accessory name '%s' refused", item.sysname.c_str());
            continue;
        }
        items.push_back(std::move(item));
    }
    return S_OK;
}
