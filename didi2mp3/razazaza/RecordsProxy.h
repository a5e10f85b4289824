// The proxy of IRecords for other threads of the program (see EngineProxy.h). The
// enumerator of get__NewEnum crosses as IUnknown.
#pragma once

#include "didi2mp3/razazaza/Razazaza.h"
#include "didi2mp3/razazaza/RecordProxy.h"
#include "platform/com/Proxy.h"

class CRecordsProxy final : public platform::InterfaceProxy<IRecords> {
public:
    using InterfaceProxy::InterfaceProxy;
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) override {
        return Forward(&IRecords::get__NewEnum, platform::OutInterface(enumerator, IID_IUnknown));
    }
    HRESULT STDMETHODCALLTYPE get_Item(LONG index, IRecord** record) override {
        return Forward(&IRecords::get_Item, index, platform::OutInterface(record, IID_IRecord));
    }
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override { return Forward(&IRecords::get_Count, count); }
};
inline const platform::ProxyRegistration<CRecordsProxy> g_recordsProxy{IID_IRecords};
