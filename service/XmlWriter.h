// Writes an XML text through libxml2's text writer, so every name and value is escaped
// as XML requires. Every failure throws std::runtime_error.
#pragma once

#include <libxml/xmlwriter.h>

#include <string>
#include <string_view>

namespace service {

class XmlWriter {
public:
    explicit XmlWriter(bool declaration = true);
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // Element with an optional prefix and namespace declaration (an empty ns declares none).
    XmlWriter& Start(std::string_view prefix, std::string_view name, std::string_view ns = {});
    XmlWriter& Start(std::string_view name) { return Start({}, name); }
    XmlWriter& Attribute(std::string_view name, std::string_view value);
    XmlWriter& Text(std::string_view text);
    XmlWriter& End();
    // A whole element holding text.
    XmlWriter& Element(std::string_view prefix, std::string_view name, std::string_view text);

    // Ends every open element and returns the text.
    std::string Finish();

private:
    static void Check(int rc);
    xmlBufferPtr m_buffer;
    xmlTextWriterPtr m_writer;
};

}  // namespace service
