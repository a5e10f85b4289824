// CCamClassFactory: the class factory of one of the module's templates (the filter and
// its two property pages).
#pragma once

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/BaseUnknown.h"

class CCamClassFactory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
public:
    using CreateFunction = CUnknown* (*)(IUnknown* outer, HRESULT* hr);

    struct Template {
        const wchar_t* name;
        const CLSID* clsid;
        CreateFunction create;
    };
    // The module's templates, in registration order; `count` gets their number.
    static const Template* Templates(int& count);

    explicit CCamClassFactory(CreateFunction create);

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~CCamClassFactory();
    CreateFunction m_create;
};
