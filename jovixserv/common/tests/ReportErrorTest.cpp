/*
 * Checks that ReportError feeds two places from one call: the log file and the thread's COM error
 * information. LogReader shows the text added to the log, and TakeDescription fetches the error
 * object, which also removes it from the thread. That removal lets a test tell replaced
 * information from stacked information.
 */
#include <gtest/gtest.h>

#include "jovixserv/common/TracePoint.h"
#include "jovixserv/common/tests/LogReader.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/GuidText.h"
#include "platform/kernel/LastError.h"

namespace {

// The thread's error description, taken; empty optional text when there is none.
bool TakeDescription(std::wstring& description, GUID* guid = nullptr, BSTR* source = nullptr) {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK) return false;
    CComBSTR text;
    info->GetDescription(&text);
    description = text.View();
    if (guid) info->GetGUID(guid);
    if (source) info->GetSource(source);
    return true;
}

}  // namespace

TEST(ReportError, LogsAndSetsTheThreadsErrorInformation) {
    LogReader log;
    // Set beforehand because logging makes system calls of its own, and the caller's last error
    // must survive them.
    SetLastError(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReportError(TracePoint("BroadcastEngine.cpp", 40), E_FAIL, L"Starting %ls is failed.",
                          L"FlashMediaEncoder"),
              E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(log.NewText(), "[3] Starting FlashMediaEncoder is failed. (BroadcastEngine.cpp : 40)\n");

    std::wstring description;
    GUID guid = IID_IUnknown;
    // Neither start value is what the calls should deliver, so the null source and GUID_NULL prove
    // that both were written.
    BSTR source = reinterpret_cast<BSTR>(0x1);
    ASSERT_TRUE(TakeDescription(description, &guid, &source));
    EXPECT_EQ(description, L"Starting FlashMediaEncoder is failed.");
    EXPECT_EQ(guid, GUID_NULL);
    EXPECT_EQ(source, nullptr);
}

TEST(ReportError, ReplacesEarlierInformation) {
    ReportError(TRACE_POINT(), E_FAIL, L"first");
    ReportError(TRACE_POINT(), E_ACCESSDENIED, L"second %d", 2);
    std::wstring description;
    ASSERT_TRUE(TakeDescription(description));
    EXPECT_EQ(description, L"second 2");
    // The first take emptied the slot; a second description here would mean that "first" had been
    // kept underneath.
    EXPECT_FALSE(TakeDescription(description));
}

TEST(ReportError, SuccessLeavesEverythingAlone) {
    ReportError(TRACE_POINT(), E_FAIL, L"still there");
    LogReader log;
    // S_FALSE is a success code although it is not S_OK, so the check must go by FAILED and not by
    // comparing with S_OK.
    EXPECT_EQ(ReportError(TRACE_POINT(), S_FALSE, L"never"), S_FALSE);
    EXPECT_EQ(log.NewText(), "");
    std::wstring description;
    ASSERT_TRUE(TakeDescription(description));
    EXPECT_EQ(description, L"still there");
}
