/*
 * Builds XML in memory through libxml2's text writer, turning each reported failure into an
 * exception. Calls chain and follow document order: Start, then its attributes, then text or
 * children, then End. Finish completes the document and copies it out, so it comes last.
 */
#include "service/XmlWriter.h"

#include <stdexcept>

namespace service {
namespace {

// The pointer lasts only as long as the string, so callers keep named copies, which also supply
// the terminating null that a string_view may lack.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

}  // namespace

XmlWriter::XmlWriter(bool declaration) : m_buffer(xmlBufferCreate()), m_writer(nullptr) {
    if (!m_buffer) throw std::runtime_error("out of memory");
    m_writer = xmlNewTextWriterMemory(m_buffer, 0);
    if (!m_writer) {
        // The destructor does not run when a constructor throws, so the buffer is freed by hand.
        xmlBufferFree(m_buffer);
        throw std::runtime_error("out of memory");
    }
    if (declaration) Check(xmlTextWriterStartDocument(m_writer, "1.0", "utf-8", nullptr));
}

XmlWriter::~XmlWriter() {
    // The writer goes first because freeing it can still flush into the buffer.
    xmlFreeTextWriter(m_writer);
    xmlBufferFree(m_buffer);
}

void XmlWriter::Check(int rc) {
    if (rc < 0) throw std::runtime_error("XML writer failed");
}

XmlWriter& XmlWriter::Start(std::string_view prefix, std::string_view name, std::string_view ns) {
    const std::string p(prefix), n(name), u(ns);
    // An empty ns writes no declaration, so the prefix must already be bound on this element or an
    // outer one.
    Check(xmlTextWriterStartElementNS(m_writer, p.empty() ? nullptr : X(p), X(n), u.empty() ? nullptr : X(u)));
    return *this;
}

XmlWriter& XmlWriter::Attribute(std::string_view name, std::string_view value) {
    const std::string n(name), v(value);
    Check(xmlTextWriterWriteAttribute(m_writer, X(n), X(v)));
    return *this;
}

XmlWriter& XmlWriter::Text(std::string_view text) {
    const std::string t(text);
    Check(xmlTextWriterWriteString(m_writer, X(t)));
    return *this;
}

XmlWriter& XmlWriter::End() {
    Check(xmlTextWriterEndElement(m_writer));
    return *this;
}

XmlWriter& XmlWriter::Element(std::string_view prefix, std::string_view name, std::string_view text) {
    return Start(prefix, name).Text(text).End();
}

std::string XmlWriter::Finish() {
    // Closes any elements still open; the flush then moves pending output into the buffer before
    // it is read.
    Check(xmlTextWriterEndDocument(m_writer));
    Check(xmlTextWriterFlush(m_writer));
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(m_buffer)),
                       static_cast<size_t>(xmlBufferLength(m_buffer)));
}

}  // namespace service
