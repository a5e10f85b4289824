/*
 * Creates the camera's COM objects on request. The table from Templates pairs a class id with a
 * creation function; a factory keeps one such function, calls it in CreateInstance and leaves the
 * result to HandOutCreated. A factory takes the module lock for its whole life, and LockServer
 * works on that same lock.
 */
#include "jovixcam/CamClassFactory.h"

#include "jovixcam/DovivCamGuids.h"
#include "jovixcam/ModuleLock.h"
#include "jovixcam/VirtualCamFilter.h"
#include "jovixcam/VirtualCamPinPropertyPage.h"
#include "jovixcam/VirtualCamPropertyPage.h"
#include "platform/dshow/CreateObject.h"

const CCamClassFactory::Template* CCamClassFactory::Templates(int& count) {
    static const Template templates[] = {
        {L"Dezodu", &CLSID_DovivCam, &CVirtualCamFilter::CreateInstance},
        {L"Dezodu Properties", &CLSID_DovivCamPropertyPage, &CVirtualCamPropertyPage::CreateInstance},
        {L"Dezodu Pin Properties", &CLSID_DovivCamPinPropertyPage, &CVirtualCamPinPropertyPage::CreateInstance},
    };
    count = static_cast<int>(sizeof templates / sizeof templates[0]);
    return templates;
}

CCamClassFactory::CCamClassFactory(CreateFunction create) : m_create(create) { CModuleLock::Lock(); }

CCamClassFactory::~CCamClassFactory() { CModuleLock::Unlock(); }

HRESULT CCamClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // COM aggregation needs the inner object's own IUnknown, so an outer object asking for another
    // interface is refused before anything is made.
    if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    HRESULT constructed = S_OK;
    CUnknown* created = m_create(outer, &constructed);
    // A template's function that refuses without making anything says why.
    if (created == nullptr && FAILED(constructed)) return constructed;
    return HandOutCreated(created, constructed, riid, object);
}

HRESULT CCamClassFactory::LockServer(BOOL lock) {
    // Calls must pair up: a TRUE is undone by one FALSE.
    if (lock)
        CModuleLock::Lock();
    else
        CModuleLock::Unlock();
    return S_OK;
}
