// Arbitrary text through the catalogue reader.
#include <string>

#include "jovixserv/client/AccessoryList.h"
#include "platform/com/ComBSTR.h"
#include "platform/kernel/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // The fuzzer's buffer need not end in a NUL, so the copy takes its length from size; c_str()
    // on the next line passes no length.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const CComBSTR xml(platform::Utf8ToWide(text).c_str());
    std::vector<CListItem> items;
    ReadAccessoryList(xml, "/tmp/", items);
    return 0;
}
