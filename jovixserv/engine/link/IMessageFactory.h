// Creates link messages by kind and parses received message texts.
#pragma once

#include "jovixserv/engine/link/IDidiMessage.h"
#include "platform/kernel/HResult.h"

// The text's first word is none of the four message words.
constexpr HRESULT DIDI_E_UNKNOWN_MESSAGE = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x000D);

class IMessageFactory {
public:
    // A message of `type` (DIDI_MESSAGE_*) without parameters. E_INVALIDARG for any
    // other type, E_POINTER without `message`; `*message` is untouched on failure.
    virtual HRESULT CreateMessage(int type, bool response, IDidiMessage** message) = 0;
    // Parses a message text, reading no further than its NUL or its 40th byte. The
    // caller deletes the message. E_INVALIDARG for NULL arguments, DIDI_E_UNKNOWN_MESSAGE
    // for an unknown word, E_FAIL for a bad separator; `*message` is NULL on failure.
    virtual HRESULT ParseMessage(const char* text, IDidiMessage** message) = 0;
    virtual ~IMessageFactory() = default;
};
