/*
 * Holds a message's parameters in the order they were added and builds its text from them. The
 * derived classes supply the word and say whether names are written. The text is built whole
 * before its length is checked, so an oversized one never reaches the caller's buffer.
 */
#include "jovixserv/engine/link/DidiMessage.h"

#include <cstring>

CDidiMessage::CDidiMessage(int type, bool response) : m_response(response), m_type(type) {}

int CDidiMessage::GetParamCount() { return static_cast<int>(m_params.size()); }

const char* CDidiMessage::GetParamValue(int index) {
    if (index < 0 || index >= GetParamCount()) return nullptr;
    return m_params[static_cast<std::size_t>(index)].second.c_str();
}

int CDidiMessage::AddParam(const char* name, const char* value) {
    m_params.emplace_back(name != nullptr ? name : "", value != nullptr ? value : "");
    return GetParamCount() - 1;
}

bool CDidiMessage::IsResponse() { return m_response; }

int CDidiMessage::GetType() { return m_type; }

int CDidiMessage::SerializeText(char* out, const char* word, bool withNames) const {
    if (out == nullptr) return 0;
    // When the text is refused below, these zeros are what leaves an empty text.
    std::memset(out, 0, 4);

    std::string text = word;
    for (const auto& [name, value] : m_params) {
        text += ' ';
        if (withNames) text += name;
        text += value;
    }
    if (text.size() >= DIDI_MESSAGE_TEXT_SIZE) return -1;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}
