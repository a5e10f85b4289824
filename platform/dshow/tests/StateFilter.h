// A filter without pins for tests of the graph's state changes: it records the state
// calls it gets and the start times of its runs, and can be told to fail Run.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow/BaseFilter.h"

namespace testing_support {

class CStateFilter : public CBaseFilter {
public:
    explicit CStateFilter(HRESULT runFailure = S_OK)
        : CBaseFilter(L"State filter", nullptr, &m_filterLock, GUID_NULL), m_runFailure(runFailure) {}

    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

    HRESULT STDMETHODCALLTYPE Stop() override {
        m_calls.push_back("stop");
        return CBaseFilter::Stop();
    }
    HRESULT STDMETHODCALLTYPE Pause() override {
        m_calls.push_back("pause");
        return CBaseFilter::Pause();
    }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override {
        m_calls.push_back("run");
        if (FAILED(m_runFailure)) return m_runFailure;
        m_starts.push_back(start);
        return CBaseFilter::Run(start);
    }

    const std::vector<std::string>& Calls() const { return m_calls; }
    const std::vector<REFERENCE_TIME>& Starts() const { return m_starts; }

private:
    CCritSec m_filterLock;
    HRESULT m_runFailure;
    std::vector<std::string> m_calls;
    std::vector<REFERENCE_TIME> m_starts;
};

}  // namespace testing_support
