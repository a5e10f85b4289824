// The strict JSON reader: what it accepts, how it reads strings, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/JsonValue.h"

using platform::JsonValue;

TEST(JsonValue, ReadsDocumentsAndStrings) {
    const auto value = JsonValue::Parse(
        " {\"a\": [1, -0.5e+3, true, false, null, {}], \"s\": \"q\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83c\\udde6\xc3\xa9\", "
        "\"a\": \"second\"}\n");
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->GetKind(), JsonValue::Kind::Object);
    const JsonValue* a = value->Member("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Items().size(), 6u);
    // A number keeps its spelling from the document; it is not turned into -500.
    EXPECT_EQ(a->Items()[1].Text(), "-0.5e+3");
    EXPECT_TRUE(a->Items()[2].Boolean());
    EXPECT_EQ(a->Items()[4].GetKind(), JsonValue::Kind::Null);
    EXPECT_EQ(a->Items()[5].GetKind(), JsonValue::Kind::Object);
    EXPECT_EQ(value->Member("s")->Text(), "q\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x87\xa6\xc3\xa9");
    EXPECT_EQ(value->Member("missing"), nullptr);
    // Both members named "a" stay in the list, beside "s"; the lookup above got the array, not
    // "second".
    EXPECT_EQ(value->Members().size(), 3u) << "the first of two equal names is the one found";
}

TEST(JsonValue, RefusesMalformedDocuments) {
    // The brackets balance in both strings, so nesting depth alone decides: 64 levels pass and 65
    // are refused.
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    const std::string deepEnough = std::string(64, '[') + std::string(64, ']');
    EXPECT_TRUE(JsonValue::Parse(deepEnough).has_value());
    // The element type is std::string so that the entry with an explicit length of 4 keeps its
    // trailing NUL byte, which must count as text after the document.
    const std::string cases[] = {
        "",
        "  ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{1: 2}",
        "[1 2]",
        "01",
        "-",
        "1.",
        "1e",
        ".5",
        "+1",
        "tru",
        "nul",
        "[true false]",
        "\"unterminated",
        "\"tab\there\"",
        "\"new\nline\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",          // a high surrogate alone
        "\"\\udc00\"",          // a low surrogate alone
        "\"\\ud800\\u0041\"",   // a high surrogate with no low one
        "\"\xc0\x80\"",         // an overlong encoding
        "\"\xed\xa0\x80\"",     // a surrogate in UTF-8
        "\"\xf4\x90\x80\x80\"", // beyond U+10FFFF
        "\"\xc3\"",             // cut short
        "\"\x80\"",
        "{} {}",
        "[] x",
        std::string("[1]\0", 4),
        deep,
    };
    for (const auto& text : cases) EXPECT_FALSE(JsonValue::Parse(text).has_value()) << text;
}
