/*
 * Checks the error information slot that each thread has: setting replaces what is there, taking
 * empties it, and other threads do not see it. The tests run on one thread and so share its slot,
 * which each must leave empty for the next.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/ComBSTR.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/GuidText.h"

namespace {

// Gives the error object through its reading interface, the one SetErrorInfo takes. The source is
// left unset on purpose, which the round trip test relies on.
CComPtr<IErrorInfo> MakeError(const wchar_t* description) {
    CComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetGUID(GUID_NULL);
    create->SetDescription(const_cast<LPOLESTR>(description));
    CComPtr<IErrorInfo> info;
    EXPECT_EQ(create.QueryInterface(IID_IErrorInfo, &info), S_OK);
    return info;
}

}  // namespace

TEST(ErrorInfo, RoundTripTakesTheInformationOnce) {
    CComPtr<IErrorInfo> none;
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    EXPECT_EQ(none.p, nullptr);

    ASSERT_EQ(SetErrorInfo(0, MakeError(L"Starting the encoder failed.")), S_OK);
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    CComBSTR description, source;
    ASSERT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_STREQ(description, L"Starting the encoder failed.");
    ASSERT_EQ(info->GetSource(&source), S_OK);
    EXPECT_EQ(source.m_str, nullptr);  // never set
    // Starts as another id, so that GUID_NULL is known to have been written by GetGUID.
    GUID guid = IID_IUnknown;
    ASSERT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, GUID_NULL);

    CComPtr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);  // cleared by the first take
}

TEST(ErrorInfo, PerThreadAndReplacedBySetting) {
    SetErrorInfo(0, MakeError(L"first"));
    SetErrorInfo(0, MakeError(L"second"));
    bool otherThreadSawNone = false;
    // The thread also sets an error of its own, which must not displace "second" here. The join
    // comes first, so the flag is set before it is read.
    std::thread([&] {
        CComPtr<IErrorInfo> info;
        otherThreadSawNone = GetErrorInfo(0, &info) == S_FALSE;
        SetErrorInfo(0, MakeError(L"dies with its thread"));
    }).join();
    EXPECT_TRUE(otherThreadSawNone);
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    CComBSTR description;
    info->GetDescription(&description);
    EXPECT_STREQ(description, L"second");

    SetErrorInfo(0, MakeError(L"cleared"));
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    CComPtr<IErrorInfo> cleared;
    EXPECT_EQ(GetErrorInfo(0, &cleared), S_FALSE);
    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, ObjectCountsItsReferences) {
    CComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(create.QueryInterface(IID_IErrorInfo, &info), S_OK);
    CComPtr<IUnknown> a, b;
    ASSERT_EQ(create.QueryInterface(IID_IUnknown, &a), S_OK);
    ASSERT_EQ(info.QueryInterface(IID_IUnknown, &b), S_OK);
    EXPECT_EQ(a.p, b.p);  // one identity
    // The four pointers create, info, a and b hold one reference each, so this one is the fifth.
    // It is given back at once, or the object would outlive them.
    EXPECT_EQ(info->AddRef(), 5u);
    info->Release();
}
