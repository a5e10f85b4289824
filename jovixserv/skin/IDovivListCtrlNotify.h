// IDovivListCtrlNotify: a tool icon list tells the tool-list container that its Back item
// was clicked (the list has hidden itself).
#pragma once

#include "jovixserv/common/IUnknownImpl.h"

class IDovivListCtrlNotify : public IUnknownImpl {
public:
    virtual HRESULT OnBack() = 0;
};
