// CCmdGetMandVer: the mandatory and optional versions and their update links.
#pragma once

#include "jovixserv/client/ClientCommand.h"
#include <string>

// The getters return references into the command, so the caller must keep the command alive while
// using them or copy the strings. They are empty until a run has obtained all four answers.
class CCmdGetMandVer final : public CClientCommand {
public:
    CCmdGetMandVer() = default;
    const std::string& MandatoryVersion() const { return m_mandVer; }
    const std::string& MandatoryLink() const { return m_mandLink; }
    const std::string& OptionalVersion() const { return m_nmandVer; }
    const std::string& OptionalLink() const { return m_nmandLink; }

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:
    std::string m_mandVer;
    std::string m_mandLink;
    // Returned by OptionalVersion; filled from GetNMandVer.
    std::string m_nmandVer;
    std::string m_nmandLink;
};
