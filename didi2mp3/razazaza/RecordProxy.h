// The proxy of IRecord for other threads of the program (see EngineProxy.h).
#pragma once

#include "didi2mp3/razazaza/Razazaza.h"
#include "platform/com/Proxy.h"

// Keeps no copy of the fields, so each call is a round trip to the record's thread; a client that
// shows many records pays for every field it reads. Each method of IRecord needs its override
// here, or the class stays abstract and the registration below does not compile.
class CRecordProxy final : public platform::InterfaceProxy<IRecord> {
public:
    using InterfaceProxy::InterfaceProxy;
    HRESULT STDMETHODCALLTYPE get_ID(BSTR* value) override { return Forward(&IRecord::get_ID, value); }
    HRESULT STDMETHODCALLTYPE get_Title(BSTR* value) override { return Forward(&IRecord::get_Title, value); }
    HRESULT STDMETHODCALLTYPE get_Length(LONG* value) override { return Forward(&IRecord::get_Length, value); }
    HRESULT STDMETHODCALLTYPE get_Album(BSTR* value) override { return Forward(&IRecord::get_Album, value); }
    HRESULT STDMETHODCALLTYPE get_Artist(BSTR* value) override { return Forward(&IRecord::get_Artist, value); }
    HRESULT STDMETHODCALLTYPE get_FileName(BSTR* value) override { return Forward(&IRecord::get_FileName, value); }
    // The save of the library runs inside this call, so the caller waits for the disk as well.
    HRESULT STDMETHODCALLTYPE put_Didi(BSTR value) override { return Forward(&IRecord::put_Didi, value); }
    HRESULT STDMETHODCALLTYPE get_Didi(BSTR* value) override { return Forward(&IRecord::get_Didi, value); }
    // Returns sooner than put_Didi, since the record only stores the number.
    HRESULT STDMETHODCALLTYPE put_DidiServerID(LONG value) override {
        return Forward(&IRecord::put_DidiServerID, value);
    }
    HRESULT STDMETHODCALLTYPE get_DidiServerID(LONG* value) override {
        return Forward(&IRecord::get_DidiServerID, value);
    }
    HRESULT STDMETHODCALLTYPE put_Registered(VARIANT_BOOL value) override {
        return Forward(&IRecord::put_Registered, value);
    }
    HRESULT STDMETHODCALLTYPE get_Registered(VARIANT_BOOL* value) override {
        return Forward(&IRecord::get_Registered, value);
    }
};
// Being an inline variable, it exists once per module however many source files include the
// header.
inline const platform::ProxyRegistration<CRecordProxy> g_recordProxy{IID_IRecord};
