// CVirtualCamPropertyPage: the filter's page "Doviv Properties" (six device dialog buttons).
#pragma once

#include "jovixcam/CamPropertyPage.h"

class CVirtualCamPropertyPage : public CCamPropertyPage {
public:
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
    explicit CVirtualCamPropertyPage(IUnknown* outer);
};
