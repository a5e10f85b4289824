/*
 * Holds scripted behaviour for service calls: hidden methods in a set, and faults, delays and
 * replies in an ordered rule list. Rules come from direct calls or from a script file, which Load
 * feeds through those same calls. A caller asks Next what a call meets and then waits out the
 * delay with Sleep, which Interrupt cuts short. One mutex guards all of this state.
 */
#include "service/TestScript.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace service {
namespace {

// Accepts "*" or a whole positive number. Text left over after the digits fails the end check, so
// "3" passes while "3x" and "0" do not.
bool ParseCount(const std::string& text, int& count) {
    if (text == "*") return count = TestScript::kForever, true;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    return ec == std::errc() && end == text.data() + text.size() && count > 0;
}

std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    const auto first = rest.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : rest.substr(first);
}

}  // namespace

void TestScript::Omit(std::string method) {
    std::lock_guard lock(m_lock);
    m_omitted.insert(std::move(method));
}

void TestScript::Fault(std::string method, std::string faultCode, std::string text, int count) {
    std::lock_guard lock(m_lock);
    m_rules.push_back({Kind::Fault, std::move(method), count, std::move(faultCode), std::move(text), {}});
}

void TestScript::Delay(std::string method, std::chrono::milliseconds delay, int count) {
    std::lock_guard lock(m_lock);
    m_rules.push_back({Kind::Delay, std::move(method), count, {}, {}, delay});
}

void TestScript::Reply(std::string method, std::string text, int count) {
    std::lock_guard lock(m_lock);
    m_rules.push_back({Kind::Reply, std::move(method), count, {}, std::move(text), {}});
}

void TestScript::Clear() {
    std::lock_guard lock(m_lock);
    m_omitted.clear();
    m_rules.clear();
}

// Rules are added as their lines are read, so those before a bad line stay in force after the
// throw. Load must not hold m_lock itself, because the methods it calls take it.
void TestScript::Load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string verb, method;
        words >> verb;
        if (verb.empty() || verb[0] == '#') continue;
        words >> method;
        auto bad = [&] { return std::runtime_error(file.string() + ":" + std::to_string(number) + ": bad rule"); };
        if (method.empty()) throw bad();
        int count = kForever;
        std::string a, b;
        if (verb == "omit") {
            Omit(method);
        } else if (verb == "fault") {
            words >> a >> b;
            if ((a != "Client" && a != "Server") || !ParseCount(b, count)) throw bad();
            Fault(method, a, Rest(words), count);
        } else if (verb == "delay") {
            words >> a >> b;
            int ms = 0;
            auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), ms);
            if (ec != std::errc() || end != a.data() + a.size() || ms < 0 || !ParseCount(b, count)) throw bad();
            Delay(method, std::chrono::milliseconds(ms), count);
        } else if (verb == "reply") {
            words >> a;
            if (!ParseCount(a, count)) throw bad();
            Reply(method, Rest(words), count);
        } else {
            throw bad();
        }
    }
}

std::set<std::string, std::less<>> TestScript::Omitted() {
    std::lock_guard lock(m_lock);
    return m_omitted;
}

bool TestScript::IsOmitted(std::string_view method) {
    std::lock_guard lock(m_lock);
    return m_omitted.contains(method);
}

// Takes the first matching rule of each kind, so one call can get a delay, a fault and a reply
// together. A second matching rule of the same kind is neither applied nor counted down.
TestScript::Action TestScript::Next(std::string_view method) {
    std::lock_guard lock(m_lock);
    Action action;
    bool fault = false, delay = false, reply = false;
    for (auto it = m_rules.begin(); it != m_rules.end();) {
        Rule& r = *it;
        bool used = false;
        if (r.method == method || r.method == "*") {
            if (r.kind == Kind::Fault && !fault) {
                action.fault = SoapFault(r.faultCode, "Scripted", r.text);
                fault = used = true;
            } else if (r.kind == Kind::Delay && !delay) {
                action.delay = r.delay;
                delay = used = true;
            } else if (r.kind == Kind::Reply && !reply) {
                action.reply = r.text;
                reply = used = true;
            }
        }
        // A fault rule with count 2 drops to 1 on the first call and is erased on the second;
        // kForever is tested first so that it is never decremented.
        if (used && r.count != kForever && --r.count == 0)
            it = m_rules.erase(it);
        else
            ++it;
    }
    return action;
}

// The wait releases m_lock, so other calls can use the script meanwhile. The predicate ignores
// spurious wakeups, and once interrupted, later sleeps return false at once until Resume.
bool TestScript::Sleep(std::chrono::milliseconds delay) {
    std::unique_lock lock(m_lock);
    ++m_delaysWaiting;
    const bool interrupted = m_wake.wait_for(lock, delay, [&] { return m_interrupted; });
    --m_delaysWaiting;
    ++m_delaysEnded;
    return !interrupted;
}

int TestScript::DelaysWaiting() {
    std::lock_guard lock(m_lock);
    return m_delaysWaiting;
}

int TestScript::DelaysEnded() {
    std::lock_guard lock(m_lock);
    return m_delaysEnded;
}

void TestScript::Interrupt() {
    {
        std::lock_guard lock(m_lock);
        m_interrupted = true;
    }
    m_wake.notify_all();
}

void TestScript::Resume() {
    std::lock_guard lock(m_lock);
    m_interrupted = false;
}

}  // namespace service
