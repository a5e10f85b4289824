/*
 * Manages one menu handle plus a map of wrapper objects for its popups, which are made on demand.
 */
#include "platform/afx/Menu.h"

CMenu::~CMenu() { DestroyMenu(); }

// Each wrapper must let go of its handle before it is erased, or its destructor would destroy a
// popup that still belongs to this menu.
void CMenu::ReleaseSubMenus() {
    for (auto& entry : m_subMenus) entry.second->Detach();
    m_subMenus.clear();
}

BOOL CMenu::LoadMenu(UINT id) {
    if (m_hMenu != nullptr) return FALSE;
    m_hMenu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(id));
    return m_hMenu != nullptr ? TRUE : FALSE;
}

BOOL CMenu::CreatePopupMenu() {
    if (m_hMenu != nullptr) return FALSE;
    m_hMenu = ::CreatePopupMenu();
    return m_hMenu != nullptr ? TRUE : FALSE;
}

BOOL CMenu::DestroyMenu() {
    ReleaseSubMenus();
    if (m_hMenu == nullptr) return FALSE;
    const BOOL ok = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    return ok;
}

BOOL CMenu::Attach(HMENU menu) {
    if (m_hMenu != nullptr || !::IsMenu(menu)) return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach() {
    ReleaseSubMenus();
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    return menu;
}

// Asking again for the same popup returns the same object. The pointer dies with DestroyMenu or
// Detach.
CMenu* CMenu::GetSubMenu(int position) {
    HMENU sub = ::GetSubMenu(m_hMenu, position);
    if (sub == nullptr) return nullptr;
    auto& object = m_subMenus[sub];
    if (!object) {
        object = std::make_unique<CMenu>();
        object->m_hMenu = sub;
    }
    return object.get();
}
