// Test mode: scripted faults, delays, replaced answers and hidden methods. Rules name a
// method or "*" and apply a number of times or for ever. As a file, one rule a line:
//   omit METHOD                        the WSDL leaves the method out; calls to it fail
//   fault METHOD Client|Server COUNT TEXT...
//   delay METHOD MILLISECONDS COUNT
//   reply METHOD COUNT TEXT...         the result element carries TEXT instead
// COUNT is a number or "*"; lines starting with '#' are comments.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "service/SoapFault.h"

namespace service {

class TestScript {
public:
    static constexpr int kForever = -1;

    void Omit(std::string method);
    void Fault(std::string method, std::string faultCode, std::string text, int count = kForever);
    void Delay(std::string method, std::chrono::milliseconds delay, int count = kForever);
    void Reply(std::string method, std::string text, int count = kForever);
    void Clear();
    // Adds the rules of a script file; throws std::runtime_error naming the bad line.
    void Load(const std::filesystem::path& file);

    std::set<std::string, std::less<>> Omitted();
    bool IsOmitted(std::string_view method);

    // What the next call of the method meets (each rule used counts once).
    struct Action {
        std::chrono::milliseconds delay{0};
        std::optional<SoapFault> fault;
        std::optional<std::string> reply;
    };
    Action Next(std::string_view method);

    // Waits out a delay; false when Interrupt cut it short.
    bool Sleep(std::chrono::milliseconds delay);
    void Interrupt();
    void Resume();
    // Calls now waiting out a delay, and those whose delay has ended (waited out or cut
    // short): tests wait for these states instead of for time to pass.
    int DelaysWaiting();
    int DelaysEnded();

private:
    enum class Kind { Fault, Delay, Reply };
    struct Rule {
        Kind kind;
        std::string method;
        int count;
        std::string faultCode;
        std::string text;
        std::chrono::milliseconds delay{0};
    };

    // Every field from here on is guarded by m_lock.
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_interrupted = false;
    int m_delaysWaiting = 0;
    int m_delaysEnded = 0;
    std::set<std::string, std::less<>> m_omitted;
    std::vector<Rule> m_rules;
};

}  // namespace service
