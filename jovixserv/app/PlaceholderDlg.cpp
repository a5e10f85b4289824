/*
 * Builds the placeholder dialog, whose Quit button ends it with IDOK.
 */
#include "jovixserv/app/PlaceholderDlg.h"

#include "jovixserv/app/AppResources.h"

CPlaceholderDlg::CPlaceholderDlg(CWnd* parent) : CDialog(IDD_PLACEHOLDER, parent) {
    MapCommand(IDC_QUIT, [this] { EndDialog(IDOK); });
}
