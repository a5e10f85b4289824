#include "platform/xml/XmlText.h"

#include "platform/kernel/Text.h"

namespace platform {

std::string XmlUtf8(const wchar_t* text) { return text ? WideToUtf8(text) : std::string(); }

std::wstring XmlWide(const xmlChar* text) {
    return text ? Utf8ToWide(reinterpret_cast<const char*>(text)) : std::wstring();
}

std::wstring XmlWideFree(xmlChar* text) {
    std::wstring result = XmlWide(text);
    xmlFree(text);
    return result;
}

}  // namespace platform
