// One text message of the peer link. Not reference counted: the owner deletes it.
#pragma once

#include <cstddef>

#include "jovixserv/engine/records/DidiLinkBlock.h"

// Message kinds, as GetType answers them.
constexpr int DIDI_MESSAGE_CONN = 0;
constexpr int DIDI_MESSAGE_SELT = 1;
constexpr int DIDI_MESSAGE_STAT = 2;
constexpr int DIDI_MESSAGE_STTL = 3;

// Room for a message text: the block's text field, NUL included.
constexpr std::size_t DIDI_MESSAGE_TEXT_SIZE = sizeof(DidiLinkBlock::text);

class IDidiMessage {
public:
    virtual int GetParamCount() = 0;
    // The value of parameter `index`, or NULL when there is no such parameter.
    virtual const char* GetParamValue(int index) = 0;
    // Appends a parameter (NULL is taken as empty text); returns its index.
    virtual int AddParam(const char* name, const char* value) = 0;
    virtual bool IsResponse() = 0;
    virtual int GetType() = 0;
    // Writes the message text and its NUL to `out`, which has room for
    // DIDI_MESSAGE_TEXT_SIZE bytes, after zeroing its first 4 bytes. Returns the
    // number of characters without the NUL; 0 when `out` is NULL. A text that would
    // not fit (more than 39 characters) is refused: -1, and `out` holds an empty text.
    virtual int Serialize(char* out) = 0;
    virtual ~IDidiMessage() = default;
};
