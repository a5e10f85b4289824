/*
 * Checks the factory that turns received text into message objects and creates empty ones by type.
 * Parse wraps ParseMessage and takes ownership of the result, and the tests then read type,
 * direction and parameters from the message. Tables cover accepted and refused texts, and further
 * tests cover fields of 40 bytes without a NUL, null arguments and types out of range. The last
 * test sends parsed messages through Serialize and expects the same text again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jovixserv/engine/link/MessageFactory.h"

namespace {

// One text and what parsing it must give. When result is a failure code, type, response and values
// are not compared.
struct ParseCase {
    const char* text;
    HRESULT result;
    int type;
    bool response;
    std::vector<std::string> values;
};

// The pointer starts out at the factory, a non-null value, so a failing parse has to store null
// itself. If it left the pointer alone, the returned unique_ptr would try to delete an object on
// the stack.
std::unique_ptr<IDidiMessage> Parse(const char* text, HRESULT* result) {
    CMessageFactory factory;
    IDidiMessage* message = reinterpret_cast<IDidiMessage*>(&factory);  // must be overwritten
    *result = factory.ParseMessage(text, &message);
    return std::unique_ptr<IDidiMessage>(message);
}

TEST(MessageFactoryTest, ParseTable) {
    // Each blank after the first word begins a parameter, so "CONN " has one empty value and "CONN
    // OK" has an empty one before "OK". A tab does not separate words, and case matters. For CONN
    // and STTL a parameter makes the message a response, whereas STAT stays a request and fails
    // without one. SELT is a request when its parameter starts with N, and the leading letter is
    // then dropped from the values: "SELT Nabc Xdef" gives "abc" and "def".
    const ParseCase cases[] = {
        {"CONN", S_OK, DIDI_MESSAGE_CONN, false, {}},
        {"CONN OK", S_OK, DIDI_MESSAGE_CONN, true, {"OK"}},
        {"CONNX", DIDI_E_UNKNOWN_MESSAGE, 0, false, {}},
        {"CONN\t", DIDI_E_UNKNOWN_MESSAGE, 0, false, {}},
        {"conn", DIDI_E_UNKNOWN_MESSAGE, 0, false, {}},
        {"", DIDI_E_UNKNOWN_MESSAGE, 0, false, {}},
        {" CONN", DIDI_E_UNKNOWN_MESSAGE, 0, false, {}},
        {"CONN ", S_OK, DIDI_MESSAGE_CONN, true, {""}},
        {"CONN  OK", S_OK, DIDI_MESSAGE_CONN, true, {"", "OK"}},
        {"STAT", E_FAIL, 0, false, {}},
        {"STAT RUN", S_OK, DIDI_MESSAGE_STAT, false, {"RUN"}},
        {"STAT CN ERR", S_OK, DIDI_MESSAGE_STAT, false, {"CN", "ERR"}},
        {"SELT", E_FAIL, 0, false, {}},
        {"SELT Nmy_tool_2", S_OK, DIDI_MESSAGE_SELT, false, {"my_tool_2"}},
        {"SELT REJ", S_OK, DIDI_MESSAGE_SELT, true, {"REJ"}},
        {"SELT OK EXTRA", S_OK, DIDI_MESSAGE_SELT, true, {"OK", "EXTRA"}},
        {"SELT N", S_OK, DIDI_MESSAGE_SELT, false, {""}},
        {"SELT ", S_OK, DIDI_MESSAGE_SELT, true, {}},
        {"SELT Nabc Xdef", S_OK, DIDI_MESSAGE_SELT, false, {"abc", "def"}},
        {"STTL", S_OK, DIDI_MESSAGE_STTL, false, {}},
        {"STTL OK", S_OK, DIDI_MESSAGE_STTL, true, {"OK"}},
        {"STTL FAIL", S_OK, DIDI_MESSAGE_STTL, true, {"FAIL"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        HRESULT result;
        auto message = Parse(c.text, &result);
        EXPECT_EQ(result, c.result);
        if (FAILED(c.result)) {
            EXPECT_EQ(message, nullptr);
            continue;
        }
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetType(), c.type);
        EXPECT_EQ(message->IsResponse(), c.response);
        ASSERT_EQ(message->GetParamCount(), static_cast<int>(c.values.size()));
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_STREQ(message->GetParamValue(static_cast<int>(i)), c.values[i].c_str());
        // The index just past the last parameter must give null, also for a message without
        // parameters.
        EXPECT_EQ(message->GetParamValue(message->GetParamCount()), nullptr);
    }
}

TEST(MessageFactoryTest, ReadsNoFurtherThanFortyBytes) {
    // Exactly 40 bytes on the heap, no NUL: a read behind them is caught by the sanitizer build.
    const std::string text = "STAT " + std::string(35, 'A');
    // "STAT " and 35 letters fill the 40 bytes, so the parser has to stop at the field's size and
    // still deliver all 35 letters as one value.
    auto buffer = std::make_unique<char[]>(40);
    std::memcpy(buffer.get(), text.data(), 40);
    HRESULT result;
    auto message = Parse(buffer.get(), &result);
    ASSERT_EQ(result, S_OK);
    ASSERT_EQ(message->GetParamCount(), 1);
    EXPECT_STREQ(message->GetParamValue(0), std::string(35, 'A').c_str());

    // A first word of 40 characters is simply unknown.
    std::memset(buffer.get(), 'C', 40);
    EXPECT_EQ(Parse(buffer.get(), &result), nullptr);
    EXPECT_EQ(result, DIDI_E_UNKNOWN_MESSAGE);
}

TEST(MessageFactoryTest, BlanksAloneGiveEmptyWordsAndEnd) {
    // Four letters and 36 blanks fill the field, and each blank yields one empty value, the last
    // at index 35. The end of the field must end the loop even though the last character is a
    // blank.
    const std::string text = "STAT" + std::string(36, ' ');
    HRESULT result;
    auto message = Parse(text.c_str(), &result);
    ASSERT_EQ(result, S_OK);
    ASSERT_EQ(message->GetParamCount(), 36);
    EXPECT_STREQ(message->GetParamValue(35), "");

    // "SELT Nx" is 7 characters, so 33 blanks fill the field: the value "x" and 33 empty ones make
    // 34.
    const std::string selt = "SELT Nx" + std::string(33, ' ');
    message = Parse(selt.c_str(), &result);
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(message->GetParamCount(), 34);
}

TEST(MessageFactoryTest, NullArguments) {
    CMessageFactory factory;
    IDidiMessage* message = nullptr;
    EXPECT_EQ(factory.ParseMessage(nullptr, &message), E_INVALIDARG);
    EXPECT_EQ(factory.ParseMessage("CONN", nullptr), E_INVALIDARG);
    // Type 0 is valid, so the missing output pointer is the reason for the failure; CreateMessage
    // reports it as E_POINTER, where ParseMessage gives E_INVALIDARG.
    EXPECT_EQ(factory.CreateMessage(0, false, nullptr), E_POINTER);
}

TEST(MessageFactoryTest, CreateMessageByType) {
    CMessageFactory factory;
    for (int type = 0; type < 4; ++type) {
        for (bool response : {false, true}) {
            IDidiMessage* raw = nullptr;
            ASSERT_EQ(factory.CreateMessage(type, response, &raw), S_OK);
            // The caller owns the created message and has to delete it.
            std::unique_ptr<IDidiMessage> message(raw);
            EXPECT_EQ(message->GetType(), type);
            EXPECT_EQ(message->IsResponse(), response);
            EXPECT_EQ(message->GetParamCount(), 0);
        }
    }
    // Valid types run from 0 to 3, so -1 and 4 lie just outside. Unlike a failing ParseMessage,
    // CreateMessage leaves the output pointer as it was; the marker value is compared but never
    // dereferenced.
    for (int type : {-1, 4, 100}) {
        IDidiMessage* untouched = reinterpret_cast<IDidiMessage*>(&factory);
        EXPECT_EQ(factory.CreateMessage(type, false, &untouched), E_INVALIDARG) << type;
        EXPECT_EQ(untouched, reinterpret_cast<IDidiMessage*>(&factory));
    }
}

// Parsing splits "Nabc_def_1" into name and value, so the text comes back whole only if Serialize
// writes the name again for a request and leaves it out for responses such as "SELT REJ".
TEST(MessageFactoryTest, ParsedTextsSerializeBack) {
    for (const char* text : {"CONN", "CONN OK", "STAT RUN", "SELT Nabc_def_1", "SELT REJ", "SELT OK EXTRA", "STTL",
                             "STTL FAIL"}) {
        HRESULT result;
        auto message = Parse(text, &result);
        ASSERT_EQ(result, S_OK) << text;
        char out[DIDI_MESSAGE_TEXT_SIZE];
        EXPECT_EQ(message->Serialize(out), static_cast<int>(std::strlen(text))) << text;
        EXPECT_STREQ(out, text);
    }
}

}  // namespace
