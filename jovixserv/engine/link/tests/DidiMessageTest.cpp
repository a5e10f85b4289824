/*
 * Checks how the link's message objects collect parameters and turn them into text for a
 * fixed-size field. Each test builds a message as a request or a response, adds parameters by name
 * and value, serializes it and compares the returned length with the bytes written. A four-letter
 * word comes first, then a blank and the value for each parameter; a SELT request also puts the
 * name in front of the value. The tests also cover the length limit, null arguments and parameter
 * indexes out of range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "jovixserv/engine/link/CONNMessage.h"
#include "jovixserv/engine/link/SELTMessage.h"
#include "jovixserv/engine/link/STATMessage.h"
#include "jovixserv/engine/link/STTLMessage.h"

namespace {

// A text field with guard bytes behind it, to see that nothing is written past byte 39.
struct Field {
    char bytes[DIDI_MESSAGE_TEXT_SIZE + 8];
    Field() { std::memset(bytes, 'x', sizeof bytes); }
    // Holds as long as the bytes behind the text field still carry the fill from the constructor,
    // so a Field has to be fresh, or unharmed so far, when it is passed to Serialize.
    bool GuardIntact() const {
        for (std::size_t i = DIDI_MESSAGE_TEXT_SIZE; i < sizeof bytes; ++i)
            if (bytes[i] != 'x') return false;
        return true;
    }
};

TEST(DidiMessageTest, SerializeTable) {
    struct Case {
        std::unique_ptr<IDidiMessage> message;
        const char* name;
        const char* value;
        const char* text;
    };
    // The names "Response" and "Status" must not show up in the text, while the "N" of the SELT
    // request must: "N" with "abc" gives "SELT Nabc".
    Case cases[] = {
        {std::make_unique<CCONNMessage>(false), nullptr, nullptr, "CONN"},
        {std::make_unique<CCONNMessage>(true), "Response", "OK", "CONN OK"},
        {std::make_unique<CSELTMessage>(false), "N", "abc", "SELT Nabc"},
        {std::make_unique<CSELTMessage>(true), "Response", "REJ", "SELT REJ"},
        {std::make_unique<CSTATMessage>(false), "Status", "CN", "STAT CN"},
        {std::make_unique<CSTTLMessage>(false), nullptr, nullptr, "STTL"},
        {std::make_unique<CSTTLMessage>(true), "Response", "FAIL", "STTL FAIL"},
    };
    for (Case& c : cases) {
        // A null name marks a message without parameters; otherwise AddParam returns the new
        // parameter's index, 0 for the first.
        if (c.name != nullptr) {
            EXPECT_EQ(c.message->AddParam(c.name, c.value), 0);
        }
        Field out;
        EXPECT_EQ(c.message->Serialize(out.bytes), static_cast<int>(std::strlen(c.text))) << c.text;
        EXPECT_STREQ(out.bytes, c.text);
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(DidiMessageTest, SeltRequestWritesNameBeforeEveryValue) {
    CSELTMessage message(false);
    EXPECT_EQ(message.AddParam("N", "tool"), 0);
    EXPECT_EQ(message.AddParam("X", "y"), 1);
    char out[DIDI_MESSAGE_TEXT_SIZE];
    // "SELT" is 4 characters, " Ntool" 6 and " Xy" 3, so 13; the closing NUL is not counted.
    EXPECT_EQ(message.Serialize(out), 13);
    EXPECT_STREQ(out, "SELT Ntool Xy");
}

TEST(DidiMessageTest, LongestToolNameFitsAndOneMoreIsRefused) {
    CSELTMessage fits(false);
    // "SELT N" takes 6 characters, so 33 more make 39 and leave byte 39 for the NUL. With 34 the
    // text would fill all 40 bytes, and Serialize returns -1.
    fits.AddParam("N", std::string(33, 't').c_str());
    Field out;
    EXPECT_EQ(fits.Serialize(out.bytes), 39);
    EXPECT_EQ(out.bytes[39], '\0');
    EXPECT_TRUE(out.GuardIntact());

    CSELTMessage tooLong(false);
    tooLong.AddParam("N", std::string(34, 't').c_str());
    Field refused;
    EXPECT_EQ(tooLong.Serialize(refused.bytes), -1);
    // Comparing four bytes shows more than an empty string would: a refusal clears the whole first
    // word, not just its first character.
    EXPECT_EQ(std::memcmp(refused.bytes, "\0\0\0\0", 4), 0);
    EXPECT_TRUE(refused.GuardIntact());

    CSTATMessage manyParams(false);
    for (int i = 0; i < 9; ++i) manyParams.AddParam("Status", "RUN");  // 40 characters
    EXPECT_EQ(manyParams.Serialize(refused.bytes), -1);
    EXPECT_STREQ(refused.bytes, "");
}

TEST(DidiMessageTest, SerializeToNullWritesNothing) {
    CCONNMessage message(true);
    message.AddParam("Response", "OK");
    EXPECT_EQ(message.Serialize(nullptr), 0);
}

TEST(DidiMessageTest, Parameters) {
    CSTATMessage message(false);
    EXPECT_EQ(message.GetParamValue(0), nullptr);
    EXPECT_EQ(message.AddParam("Status", "CN"), 0);
    // Null name and value are accepted and still take an index; the value reads back as an empty
    // string, so a null from GetParamValue means that the index is out of range.
    EXPECT_EQ(message.AddParam(nullptr, nullptr), 1);
    EXPECT_EQ(message.AddParam("", ""), 2);
    EXPECT_EQ(message.GetParamCount(), 3);
    EXPECT_STREQ(message.GetParamValue(0), "CN");
    EXPECT_STREQ(message.GetParamValue(1), "");
    EXPECT_STREQ(message.GetParamValue(2), "");
    EXPECT_EQ(message.GetParamValue(-1), nullptr);
    EXPECT_EQ(message.GetParamValue(3), nullptr);
    char out[DIDI_MESSAGE_TEXT_SIZE];
    // Empty values keep their blank: 4 for "STAT", 3 for " CN" and one for each of the two empty
    // parameters make 9.
    EXPECT_EQ(message.Serialize(out), 9);
    EXPECT_STREQ(out, "STAT CN  ");
}

}  // namespace
