// CVirtualCamPinPropertyPage: the pin's page "Doviv Pin Properties" (two device dialog buttons).
#pragma once

#include "jovixcam/CamPropertyPage.h"

class CVirtualCamPinPropertyPage : public CCamPropertyPage {
public:
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
    explicit CVirtualCamPinPropertyPage(IUnknown* outer);
};
