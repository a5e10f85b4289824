/*
 * Fills the lists of the two sign-up pages when their dialogs open. The nations are enumerated on
 * first use into a vector shared by the whole process, and later dialogs read it from there.
 */
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppText.h"
#include "jovixserv/app/RegisterPage1.h"
#include "jovixserv/app/RegisterPage2.h"
#include "platform/kernel/Geo.h"

namespace {

std::vector<std::string> g_countries;
bool g_countriesFilled = false;

// The callback has no context parameter, so it adds to the file's own vector. A nation whose name
// cannot be fetched into 128 bytes is left out, and TRUE keeps the enumeration going.
BOOL CALLBACK AddNation(GEOID id) {
    char name[128] = {};
    if (GetGeoInfoA(id, GEO_FRIENDLYNAME, name, 128, 0) > 0) g_countries.emplace_back(name);
    return TRUE;
}

}  // namespace

BOOL CRegisterPage1::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND messenger = ::GetDlgItem(m_hWnd, IDC_REG_MESSENGER);
    ComboAdd(messenger, "Dezodu");
    ::SendMessageW(messenger, CB_SETCURSEL, 0, 0);
    return TRUE;
}

const std::vector<std::string>& CRegisterPage2::CountryNames() {
    if (!g_countriesFilled) {
        // A flag of its own, so that an empty result is not enumerated again.
        g_countriesFilled = true;
        EnumSystemGeoID(GEOCLASS_NATION, 0, AddNation);
    }
    return g_countries;
}

BOOL CRegisterPage2::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND title = ::GetDlgItem(m_hWnd, IDC_REG_TITLE);
    ComboAdd(title, "Mr.");
    ComboAdd(title, "Mrs.");
    HWND country = ::GetDlgItem(m_hWnd, IDC_REG_COUNTRY);
    for (const std::string& name : CountryNames()) ComboAdd(country, name);
    char own[128] = {};
    if (GetGeoInfoA(GetUserGeoID(GEOCLASS_NATION), GEO_FRIENDLYNAME, own, 128, 0) > 0) {
        const int index = ComboFindExact(country, own);
        // Without a match the country stays unselected.
        if (index >= 0) ::SendMessageW(country, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    return TRUE;
}
