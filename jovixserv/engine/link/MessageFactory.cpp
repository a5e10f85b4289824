/*
 * Turns received text into message objects and makes blank ones by kind. ParseMessage cuts off the
 * first word and hands the whole text to that word's parser, which tells a request from an answer
 * by what follows. For CONN and STTL the bare word is the request, STAT is never an answer, and
 * SELT is decided by the letter behind the blank. A parser's null becomes E_FAIL.
 */
#include "jovixserv/engine/link/MessageFactory.h"

#include <cstring>
#include <string>

#include "jovixserv/engine/link/CONNMessage.h"
#include "jovixserv/engine/link/SELTMessage.h"
#include "jovixserv/engine/link/STATMessage.h"
#include "jovixserv/engine/link/STTLMessage.h"

namespace {

constexpr std::size_t kWordLength = 4;

// The word that starts at `position`: up to the next blank or the end of the text.
std::string_view WordAt(std::string_view text, std::size_t position) {
    const std::size_t end = text.find(' ', position);
    return text.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
}

// From `position` on, which is the end or a blank: skip one blank, read a word, add it
// as parameter `name`. Every round consumes at least the blank, so empty words end.
void AddWordParams(CDidiMessage& message, std::string_view text, std::size_t position, const char* name) {
    // For "CONN OK" position goes 4, 5, then 7, which is the end. For "CONN " it reaches 5, where
    // an empty word is still added as a parameter.
    while (position < text.size()) {
        ++position;
        const std::string word(WordAt(text, position));
        message.AddParam(name, word.c_str());
        position += word.size();
    }
}

}  // namespace

HRESULT CMessageFactory::CreateMessage(int type, bool response, IDidiMessage** message) {
    if (message == nullptr) return E_POINTER;
    switch (type) {
    case DIDI_MESSAGE_CONN: *message = new CCONNMessage(response); return S_OK;
    case DIDI_MESSAGE_SELT: *message = new CSELTMessage(response); return S_OK;
    case DIDI_MESSAGE_STAT: *message = new CSTATMessage(response); return S_OK;
    case DIDI_MESSAGE_STTL: *message = new CSTTLMessage(response); return S_OK;
    default: return E_INVALIDARG;
    }
}

HRESULT CMessageFactory::ParseMessage(const char* text, IDidiMessage** message) {
    if (text == nullptr || message == nullptr) return E_INVALIDARG;
    *message = nullptr;

    // The length is bounded because a text that fills its 40 bytes has no NUL to stop at.
    const std::string_view whole(text, strnlen(text, DIDI_MESSAGE_TEXT_SIZE));
    const std::string_view word = WordAt(whole, 0);
    std::unique_ptr<CDidiMessage> parsed;
    if (word == "CONN")
        parsed = ParseConn(whole);
    else if (word == "STAT")
        parsed = ParseStat(whole);
    else if (word == "SELT")
        parsed = ParseSelt(whole);
    else if (word == "STTL")
        parsed = ParseSttl(whole);
    else
        return DIDI_E_UNKNOWN_MESSAGE;

    if (!parsed) return E_FAIL;
    *message = parsed.release();
    return S_OK;
}

std::unique_ptr<CDidiMessage> CMessageFactory::ParseConn(std::string_view text) {
    // ParseMessage matched a whole four-letter word, so the text has at least four characters, and
    // index 4 is read only when there are more.
    if (text.size() == kWordLength) return std::make_unique<CCONNMessage>(false);
    if (text[kWordLength] != ' ') return nullptr;
    auto message = std::make_unique<CCONNMessage>(true);
    AddWordParams(*message, text, kWordLength, "Response");
    return message;
}

std::unique_ptr<CDidiMessage> CMessageFactory::ParseStat(std::string_view text) {
    // A status without a value means nothing, so the bare word is malformed here, unlike CONN and
    // STTL.
    if (text.size() == kWordLength || text[kWordLength] != ' ') return nullptr;
    auto message = std::make_unique<CSTATMessage>(false);
    AddWordParams(*message, text, kWordLength, "Status");
    return message;
}

std::unique_ptr<CDidiMessage> CMessageFactory::ParseSelt(std::string_view text) {
    if (text.size() == kWordLength || text[kWordLength] != ' ') return nullptr;
    std::size_t position = kWordLength + 1;
    // "SELT Ngame" is a request because of the N; "SELT OK" and "SELT REJ" are answers.
    const bool request = position < text.size() && text[position] == 'N';
    auto message = std::make_unique<CSELTMessage>(!request);
    bool first = true;
    while (position < text.size()) {
        // Position starts behind the first blank, so only later rounds have one to skip.
        if (!first) ++position;  // the blank behind the previous parameter
        first = false;
        const std::string word(WordAt(text, position));
        position += word.size();
        if (request) {
            // The first letter is the name and the rest the value: "Ngame" gives "N" and "game".
            const std::string name = word.substr(0, 1);
            const std::string value = word.empty() ? std::string() : word.substr(1);
            message->AddParam(name.c_str(), value.c_str());
        } else {
            message->AddParam("Response", word.c_str());
        }
    }
    return message;
}

std::unique_ptr<CDidiMessage> CMessageFactory::ParseSttl(std::string_view text) {
    if (text.size() == kWordLength) return std::make_unique<CSTTLMessage>(false);
    if (text[kWordLength] != ' ') return nullptr;
    auto message = std::make_unique<CSTTLMessage>(true);
    AddWordParams(*message, text, kWordLength, "Response");
    return message;
}
