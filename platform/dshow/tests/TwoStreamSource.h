// A source filter with two counting streams, "Out 1" and "Out 2".
#pragma once

#include "platform/dshow/tests/CountingStream.h"

namespace testing_support {

class CTwoStreamSource : public CSource {
public:
    CTwoStreamSource() : CSource(L"Two-stream source", nullptr, GUID_NULL, nullptr) {
        m_first = new CCountingStream(this, L"Out 1");  // owned by the filter's pin list
        m_second = new CCountingStream(this, L"Out 2");
    }

    CCountingStream* Stream(int n) const { return n == 0 ? m_first : m_second; }

private:
    CCountingStream* m_first;
    CCountingStream* m_second;
};

}  // namespace testing_support
