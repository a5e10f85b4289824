/*
 * Parses a JSON text by recursive descent into a tree of JsonValue nodes. JsonValue::Parse builds
 * a parser for the one text; Document reads a single value, and ReadValue picks a reader by the
 * first character, with objects and arrays calling back into it one level deeper. The readers
 * share the position in the text and return false at the first error, which is passed straight up,
 * so a half-filled tree is dropped and the caller gets nullopt. The text is only viewed, but the
 * strings in the result are copies.
 */
#include "platform/kernel/JsonValue.h"

namespace platform {

// The parser over one document; every Read* leaves the position after what it read.
class JsonParser {
public:
    explicit JsonParser(std::string_view text) : m_text(text) {}

    std::optional<JsonValue> Document() {
        JsonValue value;
        SkipSpace();
        if (!ReadValue(value, 0)) return std::nullopt;
        SkipSpace();
        // Anything left after the value fails the document, so "1 2" is refused although "1" was
        // read.
        if (m_pos != m_text.size()) return std::nullopt;
        return value;
    }

private:
    // Bounds the recursion, and with it the stack a document can use. Depths 0 to 63 pass; a plain
    // value inside an array or object counts as a level too.
    static constexpr int kMaxDepth = 64;

    bool AtEnd() const { return m_pos >= m_text.size(); }
    // The zero returned at the end matches no JSON token, so callers can test the next character
    // without a separate end check.
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++m_pos;
    }

    bool Literal(std::string_view word) {
        // substr cuts the view at the end of the text, so a truncated "tru" simply compares
        // unequal. The character after the word is not looked at: in "truex" the x is refused by
        // whoever reads on.
        if (m_text.substr(m_pos, word.size()) != word) return false;
        m_pos += word.size();
        return true;
    }

    // Expects a fresh `value`: the false and null cases rely on the default members and set only
    // what differs.
    bool ReadValue(JsonValue& value, int depth) {
        if (depth >= kMaxDepth) return false;  // depth 0 is the document itself
        switch (Peek()) {
            case '{': return ReadObject(value, depth);
            case '[': return ReadArray(value, depth);
            case '"':
                value.m_kind = JsonValue::Kind::String;
                return ReadString(value.m_text);
            case 't':
                value.m_kind = JsonValue::Kind::Boolean;
                value.m_boolean = true;
                return Literal("true");
            case 'f':
                value.m_kind = JsonValue::Kind::Boolean;
                return Literal("false");
            case 'n': return Literal("null");
            default:
                // Whatever starts no other value is tried as a number, so a stray character or the
                // end of the text fails in ReadNumber.
                value.m_kind = JsonValue::Kind::Number;
                return ReadNumber(value.m_text);
        }
    }

    bool ReadObject(JsonValue& value, int depth) {
        value.m_kind = JsonValue::Kind::Object;
        ++m_pos;  // '{'
        SkipSpace();
        if (Peek() == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            std::string name;
            if (Peek() != '"' || !ReadString(name)) return false;
            SkipSpace();
            if (Peek() != ':') return false;
            ++m_pos;
            SkipSpace();
            JsonValue member;
            if (!ReadValue(member, depth + 1)) return false;
            // Members stay in document order and duplicate names are all kept; Member finds the
            // first of them.
            value.m_members.emplace_back(std::move(name), std::move(member));
            SkipSpace();
            if (Peek() == '}') {
                ++m_pos;
                return true;
            }
            if (Peek() != ',') return false;
            ++m_pos;
            // After a comma the loop demands another name, so a trailing comma as in {"a":1,} is
            // refused.
            SkipSpace();
        }
    }

    bool ReadArray(JsonValue& value, int depth) {
        value.m_kind = JsonValue::Kind::Array;
        ++m_pos;  // '['
        SkipSpace();
        if (Peek() == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            JsonValue item;
            // A closing bracket starts no value, so [1,] fails here after the comma.
            if (!ReadValue(item, depth + 1)) return false;
            value.m_items.push_back(std::move(item));
            SkipSpace();
            if (Peek() == ']') {
                ++m_pos;
                return true;
            }
            if (Peek() != ',') return false;
            ++m_pos;
            SkipSpace();
        }
    }

    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    bool ReadNumber(std::string& out) {
        const size_t start = m_pos;
        if (Peek() == '-') ++m_pos;
        // A leading zero stands alone: "01" is read as 0, and the 1 left behind makes the caller
        // fail.
        if (Peek() == '0') {
            ++m_pos;
        } else if (Digit(Peek())) {
            while (Digit(Peek())) ++m_pos;
        } else {
            return false;
        }
        if (Peek() == '.') {
            ++m_pos;
            if (!Digit(Peek())) return false;
            while (Digit(Peek())) ++m_pos;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_pos;
            if (Peek() == '+' || Peek() == '-') ++m_pos;
            if (!Digit(Peek())) return false;
            while (Digit(Peek())) ++m_pos;
        }
        // The text is kept exactly as written, so "1.50" stays "1.50" and no precision or range is
        // lost.
        out.assign(m_text.substr(start, m_pos - start));
        return true;
    }

    bool ReadHex4(unsigned& value) {
        // The position does not pass the end of the text, so the subtraction cannot wrap around.
        if (m_text.size() - m_pos < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // Writes the code point in the shortest UTF-8 form: 0x20AC takes the three-byte branch and
    // becomes E2 82 AC. Surrogates must be combined or refused before the call.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One UTF-8 sequence taken as it is: well formed, shortest form, no surrogates.
    bool CopyUtf8(std::string& out) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(m_text[m_pos + i]); };
        const unsigned char lead = byte(0);
        size_t length = 0;
        unsigned code = 0, minimum = 0;
        // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII; a continuation
        // byte in the lead position falls through to the failure too.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // Must come before the loop, which reads the following bytes without a bounds check.
        if (m_text.size() - m_pos < length) return false;
        for (size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) return false;
            code = (code << 6) | (byte(i) & 0x3F);
        }
        // The minimum catches overlong forms the lead byte lets through: E0 80 80 decodes to 0,
        // below 0x800.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        out.append(m_text.substr(m_pos, length));
        m_pos += length;
        return true;
    }

    // Called with the position on the opening quote, for values and member names alike. Runs of
    // plain characters, UTF-8 sequences and escapes are appended to `out` until the closing quote;
    // on failure `out` may hold part of the string.
    bool ReadString(std::string& out) {
        ++m_pos;  // '"'
        out.clear();
        for (;;) {
            if (AtEnd()) return false;
            const unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            // Control characters must be written as escapes, so a raw line break inside a string
            // is refused.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!CopyUtf8(out)) return false;
                continue;
            }
            ++m_pos;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (AtEnd()) return false;
            const char escape = m_text[m_pos++];
            switch (escape) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned code = 0;
                    if (!ReadHex4(code)) return false;
                    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        unsigned low = 0;
                        // A high surrogate is valid only with a low one escaped right after it.
                        if (!Literal("\\u") || !ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200
                        // = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default: return false;
            }
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

std::optional<JsonValue> JsonValue::Parse(std::string_view text) { return JsonParser(text).Document(); }

const JsonValue* JsonValue::Member(std::string_view name) const {
    // A linear search; a value that is not an object has no members and gives null. The pointer
    // refers into this value and is valid only as long as it is.
    for (const auto& [key, value] : m_members)
        if (key == name) return &value;
    return nullptr;
}

}  // namespace platform
