// The outcome of a document's last load, as it was when asked for.
#pragma once

#include <utility>

#include "platform/xml/LoadError.h"
#include "platform/com/ComObject.h"
#include "platform/xml/MsXml.h"

namespace platform {

// Holds a LoadError of its own and answers each getter from it, so a later load of the document
// does not change an object already given out. Nothing modifies the error after construction.
class ParseErrorObject : public ComObject<ComInterface<IXMLDOMParseError, IID_IXMLDOMParseError>> {
public:
    explicit ParseErrorObject(LoadError error) : m_error(std::move(error)) {}

    // An error code of 0 means that the last load succeeded.
    HRESULT get_errorCode(LONG* code) override { return Give(code, m_error.code); }
    HRESULT get_line(LONG* line) override { return Give(line, m_error.line); }
    HRESULT get_linepos(LONG* position) override { return Give(position, m_error.linePosition); }
    HRESULT get_reason(std::wstring* reason) override {
        // The null check is repeated here because Give handles LONG values only.
        if (reason == nullptr) return E_POINTER;
        *reason = m_error.reason;
        return S_OK;
    }

private:
    // The common path of the three numeric getters: a null `out` gives E_POINTER, otherwise the
    // value is stored.
    HRESULT Give(LONG* out, LONG value) const {
        if (out == nullptr) return E_POINTER;
        *out = value;
        return S_OK;
    }
    LoadError m_error;
};

}  // namespace platform
