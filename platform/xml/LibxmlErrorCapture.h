// libxml2 prints some errors to standard error whatever the parser's options say: those
// raised without a parser context, such as encoding errors ("input conversion failed"),
// go to its per-thread error channel. While a LibxmlErrorCapture lives, that channel of
// this thread goes to us instead: the first error's message is kept for the reader's own
// report (its error text or its log), and nothing reaches standard error. Header-only, so
// that every reader over libxml2 can use it without linking this area.
#pragma once

#include <libxml/xmlerror.h>

#include <string>

namespace platform {

class LibxmlErrorCapture {
public:
    LibxmlErrorCapture()
        : m_structured(xmlStructuredError),
          m_structuredContext(xmlStructuredErrorContext),
          m_generic(xmlGenericError),
          m_genericContext(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(this, &LibxmlErrorCapture::OnError);
        xmlSetGenericErrorFunc(this, &LibxmlErrorCapture::OnGenericText);
    }
    ~LibxmlErrorCapture() {
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
    }
    LibxmlErrorCapture(const LibxmlErrorCapture&) = delete;
    LibxmlErrorCapture& operator=(const LibxmlErrorCapture&) = delete;

    // The first message (without its line end); empty when libxml2 said nothing.
    const std::string& FirstMessage() const { return m_first; }

private:
    static void OnError(void* self, xmlErrorPtr error) {
        auto* capture = static_cast<LibxmlErrorCapture*>(self);
        if (capture->m_first.empty() && error != nullptr && error->message != nullptr) {
            capture->m_first = error->message;
            while (!capture->m_first.empty() && (capture->m_first.back() == '\n' || capture->m_first.back() == ' '))
                capture->m_first.pop_back();
        }
    }
    // The generic channel gets text in pieces (printf style); its pieces are dropped: the
    // structured channel above carries the same errors whole.
    static void OnGenericText(void*, const char*, ...) {}

    xmlStructuredErrorFunc m_structured;
    void* m_structuredContext;
    xmlGenericErrorFunc m_generic;
    void* m_genericContext;
    std::string m_first;
};

}  // namespace platform
