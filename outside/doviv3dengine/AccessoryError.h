// Why an accessory folder was refused: the file at fault, its line and key where there is
// one, and what is wrong, so that whoever wrote the folder can mend it.
#pragma once

#include <string>
#include <string_view>

namespace doviv3d {

struct AccessoryError {
    std::string file;  // the file at fault, by its name in the folder ("accessory.txt", "hat.png")
    int line = 0;      // its line (from 1) in accessory.txt; 0 when the fault is not on one line
    std::string key;   // the key of the line at fault ("width", "image"...); empty when none
    std::string what;  // what is wrong, in words: "unknown key \"colr\""

    // "accessory.txt line 3: unknown key \"colr\"", or "accessory.txt: no layer".
    std::string Text() const {
        std::string text = file;
        if (line > 0) text += " line " + std::to_string(line);
        return text + ": " + what;
    }

    // `text` in double quotes, for quoting a word of the folder back in a message:
    // bytes outside printable ASCII become \xNN and a long word is cut, so that nothing
    // read from a downloaded folder can garble a log or a terminal.
    static std::string Quote(std::string_view text) {
        constexpr std::size_t kLongest = 60;
        static constexpr char kHex[] = "0123456789abcdef";
        std::string quoted = "\"";
        for (std::size_t i = 0; i < text.size() && i < kLongest; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '"' || c == '\\') {
                quoted += '\\';
                quoted += static_cast<char>(c);
            } else if (c >= 0x20 && c < 0x7f) {
                quoted += static_cast<char>(c);
            } else {
                quoted += "\\x";
                quoted += kHex[c >> 4];
                quoted += kHex[c & 15];
            }
        }
        if (text.size() > kLongest) quoted += "...";
        return quoted + "\"";
    }
};

}  // namespace doviv3d
