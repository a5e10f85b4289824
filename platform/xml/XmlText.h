// Conversions between the DOM's wide text and libxml2's UTF-8 text.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace platform {

std::string XmlUtf8(const wchar_t* text);
// As XmlUtf8 for text that becomes content (text, attribute values, comments): each
// character that XML 1.0 does not allow becomes U+FFFD, so what is written loads again.
std::string XmlContentUtf8(const wchar_t* text);
std::wstring XmlWide(const xmlChar* text);
// Takes over a string that libxml2 allocated, converts it and frees it.
std::wstring XmlWideFree(xmlChar* text);
inline const xmlChar* XmlChars(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

}  // namespace platform
