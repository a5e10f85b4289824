// A scriptable stand-in for the worker's SOAP client block, and a command that calls it.
// Each call of a method takes the next scripted step for that method (S_OK when none):
// a result, a delay, a gate event to wait for first, or a ComException to throw.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jovixserv/client/ClientCommand.h"
#include "jovixserv/common/ComException.h"
#include "platform/com/Apartment.h"
#include "platform/kernel/Kernel.h"

namespace client_testing {

struct Step {
    HRESULT result = S_OK;
    DWORD delayMs = 0;
    HANDLE gate = nullptr;  // waited for before the call returns
    bool throws = false;    // throw ComException(result) instead of returning it
};

struct SoapScript {
    std::mutex lock;
    std::map<std::wstring, std::deque<Step>> steps;
    std::vector<std::wstring> calls;
    std::vector<DWORD> callThreads;
    std::vector<platform::ApartmentKind> callApartments;
    DWORD releaseThread = 0;
    int releases = 0;
    HANDLE callStarted = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // set as each call begins

    ~SoapScript() { CloseHandle(callStarted); }
    void Add(const std::wstring& method, Step step) {
        std::lock_guard guard(lock);
        steps[method].push_back(step);
    }
    std::vector<std::wstring> Calls() {
        std::lock_guard guard(lock);
        return calls;
    }
};

class ScriptedSoapDriver : public CSoapClientDriver {
public:
    explicit ScriptedSoapDriver(std::shared_ptr<SoapScript> script) : m_script(std::move(script)) {}

    HRESULT Call(const std::wstring& method) {
        Step step;
        {
            std::lock_guard guard(m_script->lock);
            m_script->calls.push_back(method);
            m_script->callThreads.push_back(GetCurrentThreadId());
            m_script->callApartments.push_back(platform::CurrentApartment());
            auto& queue = m_script->steps[method];
            if (!queue.empty()) {
                step = queue.front();
                queue.pop_front();
            }
        }
        SetEvent(m_script->callStarted);
        if (step.gate != nullptr) WaitForSingleObject(step.gate, INFINITE);
        if (step.delayMs != 0) Sleep(step.delayMs);
        if (step.throws) throw ComException(step.result);
        return step.result;
    }

    void Release() override {
        std::lock_guard guard(m_script->lock);
        m_script->releaseThread = GetCurrentThreadId();
        ++m_script->releases;
    }

private:
    std::shared_ptr<SoapScript> m_script;
};

// Calls one method of the scripted block; hands its own number to the notify target.
class CTestCommand : public CClientCommand {
public:
    CTestCommand(std::wstring method, int data = 0) : m_method(std::move(method)), m_data(data) {}
    int doExecuteCalls = 0;

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override {
        ++doExecuteCalls;
        auto* scripted = dynamic_cast<ScriptedSoapDriver*>(driver);
        return scripted != nullptr ? scripted->Call(m_method) : E_UNEXPECTED;
    }
    void* GetData() override { return &m_data; }

private:
    std::wstring m_method;
    int m_data;
};

}  // namespace client_testing
