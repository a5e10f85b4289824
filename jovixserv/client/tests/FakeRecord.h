// A library record for the tests of the tracks documents.
#pragma once

#include <string>
#include <vector>

#include "didi2mp3/razazaza/Razazaza.h"
#include "platform/com/ComBSTR.h"

namespace testing_support {

// A library record with fixed texts; `failing` names a property whose read fails.
class FakeRecord final : public IRecord {
public:
    // All four texts have the same type, so a swapped pair of arguments still compiles. The order
    // is id, title, album, artist, which differs from the order in which a build reads them.
    FakeRecord(std::wstring id, std::wstring title, std::wstring album, std::wstring artist)
        : id(std::move(id)), title(std::move(title)), album(std::move(album)), artist(std::move(artist)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Both counts are constants and the object does not delete itself. The test owns it, usually
    // on the stack, and it must outlive every pointer handed to the code under test.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ID(BSTR* value) override { return Give(L"ID", id, value); }
    HRESULT STDMETHODCALLTYPE get_Title(BSTR* value) override { return Give(L"Title", title, value); }
    // The numeric and flag getters bypass Give, so they leave no entry in `reads` and `failing`
    // has no effect on them.
    HRESULT STDMETHODCALLTYPE get_Length(LONG* value) override {
        *value = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Album(BSTR* value) override { return Give(L"Album", album, value); }
    HRESULT STDMETHODCALLTYPE get_Artist(BSTR* value) override { return Give(L"Artist", artist, value); }
    // The literal becomes a temporary wstring that lives until Give returns, which is long enough
    // because Give copies the text.
    HRESULT STDMETHODCALLTYPE get_FileName(BSTR* value) override { return Give(L"FileName", L"", value); }
    HRESULT STDMETHODCALLTYPE put_Didi(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Didi(BSTR* value) override { return Give(L"Didi", L"", value); }
    HRESULT STDMETHODCALLTYPE put_DidiServerID(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DidiServerID(LONG* value) override {
        *value = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Registered(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Registered(VARIANT_BOOL* value) override {
        *value = VARIANT_FALSE;
        return S_OK;
    }

    std::wstring id, title, album, artist;
    std::wstring failing;
    // Names of the text properties in the order they were asked for, including a read that then
    // failed.
    std::vector<std::wstring> reads;

private:
    // Logs the name before the failure check. An empty `failing` equals none of the property
    // names, so by default each read succeeds. A failing read leaves *value unwritten.
    HRESULT Give(const wchar_t* name, const std::wstring& text, BSTR* value) {
        reads.push_back(name);
        if (failing == name) return E_ACCESSDENIED;
        return CComBSTR(std::wstring_view(text)).CopyTo(value);
    }
};

}  // namespace testing_support
