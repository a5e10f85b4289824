// Fuzzes the parser of received message texts: any bytes, with or without a NUL.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "jovixserv/engine/link/MessageFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser reads at most the text field; hand it exactly that many bytes, so a
    // read behind the field is caught.
    std::vector<char> text(DIDI_MESSAGE_TEXT_SIZE, 'Z');
    std::memcpy(text.data(), data, size < text.size() ? size : text.size());
    CMessageFactory factory;
    IDidiMessage* raw = nullptr;
    if (SUCCEEDED(factory.ParseMessage(text.data(), &raw))) {
        std::unique_ptr<IDidiMessage> message(raw);
        char out[DIDI_MESSAGE_TEXT_SIZE];
        const int length = message->Serialize(out);
        if (length > static_cast<int>(DIDI_MESSAGE_TEXT_SIZE) - 1) __builtin_trap();
        for (int i = 0; i < message->GetParamCount(); ++i)
            if (message->GetParamValue(i) == nullptr) __builtin_trap();
    }
    return 0;
}
