// Fuzzes the readers of outside text: GUID strings (registry values) and the text
// conversions of VariantChangeType (dispatch arguments).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/ComVariant.h"
#include "platform/com/GuidText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < size; i += 2) text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    CLSID clsid{};
    CLSIDFromString(text.c_str(), &clsid);
    CComVariant source{std::wstring_view(text)};
    for (VARTYPE vt : {VT_I2, VT_I4, VT_BOOL, VT_UI1, VT_BSTR}) {
        CComVariant out;
        VariantChangeType(&out, &source, 0, vt);
    }
    return 0;
}
