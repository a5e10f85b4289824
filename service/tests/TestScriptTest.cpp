// Test mode: scripted faults, delays and answers.
#include <fstream>
#include <future>

#include <httplib.h>

#include "service/tests/ServiceTest.h"

namespace service::testing {
namespace {

// Sets rules on a running service's script and checks what SOAP callers then see; the
// TestScriptTest cases below exercise the rules and the script file without a service. A rule
// names a method or a star and can carry a count, which each matching call uses up. Once no rule
// matches, the service gives its normal answer again, so many tests make one call more than the
// count.
class TestModeTest : public ServiceTest {};

TEST_F(TestModeTest, FaultsApplyTheirCountThenTheServiceAnswersAgain) {
    Service().Web().Script().Fault("GetMandVer", "Server", "Down for maintenance", 2);
    for (int i = 0; i < 2; ++i) {
        SoapReply r = Service().Call("GetMandVer");
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.faultCode, "soap:Server");
        EXPECT_EQ(r.faultString, "Down for maintenance");
        EXPECT_EQ(r.errorCode, "Scripted");
    }
    EXPECT_EQ(Service().Call("GetMandVer").result, "2.87");
    EXPECT_EQ(Service().Call("GetMandLink").result, "");  // other methods never met the rule
}

TEST_F(TestModeTest, ScriptedFaultsComeBeforeTheSessionCheckAndLeaveNoTrace) {
    const std::string session = Service().SignUpAndLogin("anna");
    // Given without a count, this rule holds until Clear.
    Service().Web().Script().Fault("*", "Client", "Everything fails");
    EXPECT_EQ(Service().Call("StartProgram", {{"program", "1:x"}}, session).faultString, "Everything fails");
    // This call has no session, yet it gets the scripted text and not a session fault, so the
    // script is asked first. The empty event list below shows that the faulted StartProgram was
    // not carried out.
    EXPECT_EQ(Service().Call("IAmAlive").faultString, "Everything fails");
    Service().Web().Script().Clear();
    EXPECT_TRUE(Service().Web().Store().ProgramEvents(1).empty());
    EXPECT_FALSE(Service().Call("IAmAlive", {}, session).IsFault());
}

TEST_F(TestModeTest, ReplyReplacesTheResultText) {
    const std::string session = Service().SignUpAndLogin("anna");
    Service().Web().Script().Reply("HasVirtualAccessory", "maybe", 1);
    EXPECT_EQ(Service().Call("HasVirtualAccessory", {}, session).result, "maybe");
    // The single scripted reply is spent, so this is the service's own answer.
    EXPECT_EQ(Service().Call("HasVirtualAccessory", {}, session).result, "false");
}

TEST_F(TestModeTest, ADelayedAnswerRunsIntoTheClientsTimeOut) {
    Service().Web().Script().Delay("GetMandVer", std::chrono::seconds(30), 1);
    httplib::Client impatient(Service().Url());
    impatient.set_read_timeout(0, 300000);  // 300 ms
    httplib::Headers headers{{"SOAPAction", "\"" + SoapAction("GetMandVer") + "\""}};
    auto res = impatient.Post(std::string(kServicePath), headers, BuildEnvelope("GetMandVer", {}, std::nullopt),
                              "text/xml; charset=utf-8");
    EXPECT_FALSE(res);
    // A read error shows that the connection was made and only the answer was missing, which sets
    // the timeout apart from a failed connect.
    EXPECT_EQ(res.error(), httplib::Error::Read);
    EXPECT_EQ(Service().Call("GetMandVer").result, "2.87");  // the rule was used up; others are served meanwhile
}

TEST_F(TestModeTest, StopCutsAScriptedDelayShort) {
    Service().Web().Script().Delay("GetMandVer", std::chrono::minutes(10));
    // The call blocks for as long as the delay lasts, so it needs its own thread. The URL is
    // copied into the lambda, which keeps that thread away from the fixture.
    auto call = std::async(std::launch::async, [url = Service().Url()] { return Call(url, "GetMandVer"); });
    // Stops once the request waits out its delay (the limit only guards against a hang).
    for (int i = 0; i < 3000 && Service().Web().Script().DelaysWaiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stopping earlier could catch the request before it reached its delay, and the test would
    // prove nothing.
    ASSERT_EQ(Service().Web().Script().DelaysWaiting(), 1);
    Service().Web().Stop();
    const SoapReply r = call.get();  // returns at all: the ten minutes were not waited out
    // Both endings are accepted: the connection dropped without an answer, or a fault saying that
    // the service is shutting down.
    EXPECT_TRUE(r.status == 0 || r.errorCode == "ShuttingDown") << r.body;
    EXPECT_EQ(Service().Web().Script().DelaysEnded(), 1);
}

TEST(TestScriptTest, RulesMatchByMethodOrStar) {
    TestScript script;
    script.Delay("*", std::chrono::milliseconds(5), 1);
    script.Fault("IAmAlive", "Server", "once", 1);
    // One call collects from both rules, the delay through the star and the fault through the
    // name, and uses up the count of each. The second call therefore finds nothing.
    auto first = script.Next("IAmAlive");
    EXPECT_EQ(first.delay, std::chrono::milliseconds(5));
    ASSERT_TRUE(first.fault);
    EXPECT_STREQ(first.fault->what(), "once");
    EXPECT_EQ(first.fault->FaultCode(), "Server");
    auto second = script.Next("IAmAlive");
    EXPECT_EQ(second.delay.count(), 0);
    EXPECT_FALSE(second.fault);
}

TEST(TestScriptTest, LoadsAScriptFile) {
    testing_support::TempDir dir;
    // The order of fields differs by verb: fault takes method, code, count and then text to the
    // end of the line; delay takes method, milliseconds and count; reply takes method, count and
    // text. A star as the count sets no limit, which is why IAmAlive is asked twice below.
    std::ofstream(dir.Path() / "script") << "# hide the optional ones\nomit AddAuthor\nomit UpdateCmlTracks\n"
                                            "fault GetMandVer Server 1 Down for maintenance\n"
                                            "delay IAmAlive 250 *\nreply GetNMandVer 2 9.99\n";
    TestScript script;
    script.Load(dir.Path() / "script");
    EXPECT_EQ(script.Omitted(), (std::set<std::string, std::less<>>{"AddAuthor", "UpdateCmlTracks"}));
    auto fault = script.Next("GetMandVer");
    ASSERT_TRUE(fault.fault);
    EXPECT_STREQ(fault.fault->what(), "Down for maintenance");
    EXPECT_FALSE(script.Next("GetMandVer").fault);
    EXPECT_EQ(script.Next("IAmAlive").delay, std::chrono::milliseconds(250));
    EXPECT_EQ(script.Next("IAmAlive").delay, std::chrono::milliseconds(250));
    EXPECT_EQ(script.Next("GetNMandVer").reply, "9.99");
}

TEST(TestScriptTest, RefusesBadLines) {
    testing_support::TempDir dir;
    // In turn: an unknown fault code, a delay that is no number, a count of zero, an unknown verb
    // and a missing method name.
    for (const char* line : {"fault X Maybe 1 text", "delay X soon 1", "delay X 10 0", "explode X", "omit"}) {
        // Opening the file again truncates it, so each round loads just its own line.
        std::ofstream(dir.Path() / "script") << line << "\n";
        TestScript script;
        EXPECT_THROW(script.Load(dir.Path() / "script"), std::runtime_error) << line;
    }
}

}  // namespace
}  // namespace service::testing
