// The link's message factory. It has no state.
#pragma once

#include <memory>
#include <string_view>

#include "jovixserv/engine/link/IMessageFactory.h"

class CDidiMessage;

class CMessageFactory : public IMessageFactory {
public:
    HRESULT CreateMessage(int type, bool response, IDidiMessage** message) override;
    HRESULT ParseMessage(const char* text, IDidiMessage** message) override;

private:
    // Each parser gets the whole text (at most 40 characters, no NUL) and answers
    // the message, or NULL when the text is malformed.
    static std::unique_ptr<CDidiMessage> ParseConn(std::string_view text);
    static std::unique_ptr<CDidiMessage> ParseStat(std::string_view text);
    static std::unique_ptr<CDidiMessage> ParseSelt(std::string_view text);
    static std::unique_ptr<CDidiMessage> ParseSttl(std::string_view text);
};
