// The sign-up dialog's second page ("Optional", dialog 181): title, address, country,
// phone and company. The country list holds every nation the system knows, with the
// user's own selected.
#pragma once

#include <string>
#include <vector>

#include "platform/afx/Dialog.h"

class CRegisterPage2 : public CDialog {
public:
    CRegisterPage2() : CDialog(181) {}
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // The nations' friendly names in enumeration order (filled once per process).
    static const std::vector<std::string>& CountryNames();
};
