// A small, strict JSON reader (RFC 8259) for data files of the system, such as the
// iso-codes lists. Whole documents only: anything malformed, invalid UTF-8, a lone surrogate,
// nesting deeper than 64 or text after the value gives no value at all. Numbers are kept as
// their text. Nothing is ever evaluated or looked up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class JsonValue {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    static std::optional<JsonValue> Parse(std::string_view text);

    Kind GetKind() const { return m_kind; }
    bool IsString() const { return m_kind == Kind::String; }
    bool Boolean() const { return m_boolean; }
    // The string (UTF-8, escapes resolved) or the number's text.
    const std::string& Text() const { return m_text; }
    const std::vector<JsonValue>& Items() const { return m_items; }
    const std::vector<std::pair<std::string, JsonValue>>& Members() const { return m_members; }
    // The first member named `name` of an object, or null.
    const JsonValue* Member(std::string_view name) const;

private:
    friend class JsonParser;
    Kind m_kind = Kind::Null;
    bool m_boolean = false;
    std::string m_text;
    std::vector<JsonValue> m_items;
    std::vector<std::pair<std::string, JsonValue>> m_members;
};

}  // namespace platform
