// Accounts, login, sessions, versions and the account flag.
#include <fstream>

#include "service/tests/ServiceTest.h"

namespace service::testing {
namespace {

// Runs the account methods through SOAP calls to the fixture's service, and looks into its store
// or session table where a reply can't show the outcome. Most tests register an account, log in
// and pass the returned session to later calls. Two suites do without the fixture: the session
// table runs on a clock the test moves by hand, and the configuration reader gets small files in a
// temporary folder.
class AccountTest : public ServiceTest {};

// A registration with every field filled in.
Args FilledRegistration(const std::string& user, const std::string& password) {
    // The order is part of the contract: arguments are sent as listed, and messenger has to be the
    // last. FieldLimitsCountCharacters also relies on firstName standing at index 2.
    return {{"userName", user},   {"password", password}, {"firstName", "F"}, {"lastName", "L"},
            {"email", "e@x.y"},   {"title", "Mr."},       {"address", "A"},   {"city", "C"},
            {"country", "N"},     {"postcode", "P"},      {"phone", "T"},     {"company", "Co"},
            {"messenger", "Dezodu"}};
}

TEST_F(AccountTest, RegisterStoresAHashAndRefusesATakenName) {
    SoapReply first = Service().Call("Register", FilledRegistration("anna", "pa55word"));
    EXPECT_EQ(first.result, "0") << first.body;
    // Only the name is repeated, the password differs. A taken name is an ordinary answer with
    // result 1, not a fault.
    SoapReply again = Service().Call("Register", FilledRegistration("anna", "other"));
    EXPECT_EQ(again.result, "1");
    auto account = Service().Web().Store().FindAccount("anna");
    ASSERT_TRUE(account);
    // rfind with start position 0 can match only at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(account->passwordHash.rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(account->passwordHash.find("pa55word"), std::string::npos);
    EXPECT_EQ(account->messenger, "Dezodu");  // the last argument landed in the messenger field
    EXPECT_EQ(account->email, "e@x.y");
}

TEST_F(AccountTest, RegisterRefusesBadNamesAndPasswords) {
    // Five bad names come with a usable password, then a good name with an empty one, so each case
    // has a single reason to be refused. The 65 letters stand for a name that is too long.
    for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
             {"", "x"}, {"has space", "x"}, {"../x", "x"}, {"a-b", "x"}, {std::string(65, 'a'), "x"}, {"ok", ""}}) {
        SoapReply r = Service().Call("Register", FilledRegistration(user, password));
        EXPECT_EQ(r.faultCode, "soap:Client") << user;
        EXPECT_EQ(r.errorCode, "BadRegistration") << user;
    }
    // "ok" is the one acceptable name in the list, so finding it would mean that the account was
    // stored despite its empty password.
    EXPECT_FALSE(Service().Web().Store().FindAccount("ok"));
}

// The limits count characters, not bytes: 256 two-byte characters fit a field and 1024
// three-byte ones the password; one more does not.
TEST_F(AccountTest, FieldLimitsCountCharacters) {
    const auto repeat = [](const char* text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    // In UTF-8 these take two and three bytes. The longest accepted first name is therefore 512
    // bytes and the longest accepted password 3072, so a limit that counted bytes would refuse
    // both.
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
    struct Case {
        const char* user;
        std::string firstName;
        std::string password;
        bool registered;
    };
    const Case cases[] = {
        {"wide", repeat(e.c_str(), 256), "pw", true},
        {"wider", repeat(e.c_str(), 257), "pw", false},
        {"widepw", "F", repeat(euro.c_str(), 1024), true},
        {"widerpw", "F", repeat(euro.c_str(), 1025), false},
    };
    for (const Case& c : cases) {
        Args args = FilledRegistration(c.user, c.password);
        // Index 2 is firstName in FilledRegistration; a new order there would send the long text
        // into another field.
        args[2].second = c.firstName;
        SoapReply r = Service().Call("Register", args);
        if (c.registered)
            EXPECT_EQ(r.result.value_or("?"), "0") << c.user << r.body;
        else
            EXPECT_EQ(r.errorCode, "BadRegistration") << c.user;
    }
    // The longest password that Register takes must also log in, so Authenticate can't have a
    // tighter limit.
    EXPECT_TRUE(Service().Call("Authenticate", {{"userName", "widepw"}, {"password", repeat(euro.c_str(), 1024)}}).result);
}

TEST_F(AccountTest, LoginGivesASessionOnlyForTheRightPassword) {
    Service().Call("Register", FilledRegistration("anna", "right"));
    SoapReply wrong = Service().Call("Authenticate", {{"userName", "anna"}, {"password", "wrong"}});
    EXPECT_EQ(wrong.errorCode, "AuthenticationFailed");
    EXPECT_FALSE(wrong.result);
    // bob was never registered and sends anna's correct password, so only the name is wrong here.
    SoapReply unknown = Service().Call("Authenticate", {{"userName", "bob"}, {"password", "right"}});
    EXPECT_EQ(unknown.errorCode, "AuthenticationFailed");
    EXPECT_EQ(unknown.faultString, wrong.faultString);  // no hint which of the two was wrong
    SoapReply ok = Service().Call("Authenticate", {{"userName", "anna"}, {"password", "right"}});
    ASSERT_TRUE(ok.result) << ok.body;
    EXPECT_EQ(ok.result->size(), 64u);
    SoapReply other = Service().Call("Authenticate", {{"userName", "anna"}, {"password", "right"}});
    // The same account logging in twice gets two different tokens, so logins don't share a
    // session.
    EXPECT_NE(other.result, ok.result);
}

TEST_F(AccountTest, EveryCallAfterLoginNeedsALiveSession) {
    const std::string session = Service().SignUpAndLogin("anna");
    EXPECT_FALSE(Service().Call("IAmAlive", {}, session).IsFault());

    SoapReply none = Service().Call("IAmAlive");
    EXPECT_EQ(none.faultCode, "soap:Client");
    EXPECT_EQ(none.errorCode, "NoSession");
    // The made-up token has the same 64 characters as a real one, so its length can't be what
    // gives it away.
    SoapReply forged = Service().Call("HasVirtualAccessory", {}, std::string(64, 'a'));
    EXPECT_EQ(forged.errorCode, "UnknownSession");

    // Calls before login need none.
    for (const char* m : {"GetMandVer", "GetMandLink", "GetNMandVer", "GetNMandLink"})
        EXPECT_FALSE(Service().Call(m).IsFault()) << m;

    EXPECT_FALSE(Service().Call("Logout", {}, session).IsFault());
    EXPECT_EQ(Service().Call("IAmAlive", {}, session).errorCode, "UnknownSession");
    // Logging out twice is a fault the second time, because the first call already removed the
    // session.
    EXPECT_EQ(Service().Call("Logout", {}, session).errorCode, "UnknownSession");
}

TEST_F(AccountTest, EveryMethodMarkedForASessionRefusesCallsWithoutOne) {
    // The loop follows the method table, so a method newly marked as needing a session is covered
    // without a change here.
    for (const MethodSpec& m : ServiceMethods()) {
        if (!m.needsSession) continue;
        Args args;
        // Arguments are filled in by their type: "x" for an int would make the request itself bad,
        // and that error could hide the session error looked for.
        for (const ArgSpec& a : m.args) args.emplace_back(a.name, a.type == XsdType::Int ? "0" : "x");
        EXPECT_EQ(Service().Call(std::string(m.name), args).errorCode, "NoSession") << m.name;
        EXPECT_EQ(Service().Call(std::string(m.name), args, std::string("forged")).errorCode, "UnknownSession") << m.name;
    }
}

TEST_F(AccountTest, ForgottenSessionsAreUnknown) {
    const std::string session = Service().SignUpAndLogin("anna");
    Service().Web().Sessions().Clear();
    EXPECT_EQ(Service().Call("IAmAlive", {}, session).errorCode, "UnknownSession");
}

TEST(SessionTableTest, SessionsExpireAfterTheIdleTimeCountedFromTheirLastUse) {
    // The table reads this variable through the lambda's reference, so adding to it moves the
    // table's clock and the test never has to sleep.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    SessionTable sessions{std::chrono::seconds(60), [&] { return now; }};
    const std::string token = sessions.Create(7, "bob");
    now += std::chrono::seconds(60);  // exactly the idle time: still alive
    auto s = sessions.Touch(token);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->accountId, 7);
    EXPECT_EQ(s->userName, "bob");
    // This is 120 seconds after Create but only 60 after the last Touch. A table that counted from
    // the creation would refuse the token here.
    now += std::chrono::seconds(60);  // the touch above started the idle time again
    EXPECT_TRUE(sessions.Touch(token));
    const std::string idle = sessions.Create(8, "cleo");
    // The token was last touched, and idle was created, at second 120; now it is second 181. Both
    // are 61 seconds old, one past the limit.
    now += std::chrono::seconds(61);
    EXPECT_FALSE(sessions.Touch(token));
    EXPECT_FALSE(sessions.Touch(token)) << "an expired session stays gone";
    // Making a session clears the expired ones.
    EXPECT_EQ(sessions.Count(), 1u);
    // Create removes idle and adds dora, which leaves the count at 1.
    sessions.Create(9, "dora");
    EXPECT_EQ(sessions.Count(), 1u);
    EXPECT_FALSE(sessions.Touch(idle));
}

TEST_F(AccountTest, VirtualAccessoryFollowsTheAccount) {
    const std::string session = Service().SignUpAndLogin("anna");
    EXPECT_EQ(Service().Call("HasVirtualAccessory", {}, session).result, "false");
    // The flag changes while the session is open, and the same session must see it, so the value
    // can't be a copy made at login.
    ASSERT_TRUE(Service().Web().Store().SetVirtualAccessory("anna", true));
    EXPECT_EQ(Service().Call("HasVirtualAccessory", {}, session).result, "true");
}

TEST_F(AccountTest, VersionsAndLinksComeFromTheConfiguration) {
    const auto file = Dir() / "service.conf";
    // The temporary stream closes at the end of the statement, so the file is complete before Load
    // reads it. The small pwhash limits keep the hashing done by the login below cheap.
    std::ofstream(file) << "[versions]\nmandatory_version = 2.9\nmandatory_link = https://x.example/major\n"
                           "optional_version = 2.88\noptional_link = https://x.example/minor?a=1&b=2\n"
                           "[accounts]\nvirtual_accessory = true\npwhash_opslimit = 1\npwhash_memlimit = 8192\n";
    Restart(ServiceConfig::Load(file));
    EXPECT_EQ(Service().Call("GetMandVer").result, "2.9");
    EXPECT_EQ(Service().Call("GetMandLink").result, "https://x.example/major");
    EXPECT_EQ(Service().Call("GetNMandVer").result, "2.88");
    // The link contains both = and &: the reader may split the line only at the first =, and the &
    // must survive escaping in the reply.
    EXPECT_EQ(Service().Call("GetNMandLink").result, "https://x.example/minor?a=1&b=2");
    // Nobody sets the flag for this account, so its true can come only from the configuration.
    const std::string session = Service().SignUpAndLogin("anna");
    EXPECT_EQ(Service().Call("HasVirtualAccessory", {}, session).result, "true");
}

TEST(ServiceConfigTest, RefusesUnknownSettingsAndBadValues) {
    testing_support::TempDir dir;
    // One fault each: a misspelt key, a word where a number belongs, a word that is no boolean,
    // and a line outside any section. A typing error must stop the load instead of being ignored.
    for (const char* text : {"[versions]\nmandatory_versoin = 1\n", "[accounts]\nsession_idle_seconds = soon\n",
                             "[accounts]\nvirtual_accessory = maybe\n", "no section line\n"}) {
        std::ofstream(dir.Path() / "bad.conf") << text;
        EXPECT_THROW(ServiceConfig::Load(dir.Path() / "bad.conf"), std::runtime_error) << text;
    }
    EXPECT_THROW(ServiceConfig::Load(dir.Path() / "missing.conf"), std::runtime_error);
}

}  // namespace
}  // namespace service::testing
