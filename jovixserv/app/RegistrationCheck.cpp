/*
 * Appends one line for each failed test and never stops early, so the user sees all the problems
 * at once.
 */
#include "jovixserv/app/RegistrationCheck.h"

std::string CheckRegistration(const RegistrationInfo& form, const std::string& repeatedPassword) {
    const auto& t = form.texts;
    std::string problems;
    if (t[RegistrationInfo::UserName].empty()) problems += "UserName must be provided\n";
    if (t[RegistrationInfo::Password].empty()) problems += "Password must be provided\n";
    // Two empty passwords count as equal, so an empty form gets only the line above.
    if (repeatedPassword != t[RegistrationInfo::Password]) problems += "Password do not match\n";
    if (t[RegistrationInfo::FirstName].empty()) problems += "First name must be provided\n";
    if (t[RegistrationInfo::LastName].empty()) problems += "Last name must be provided\n";
    const std::string& email = t[RegistrationInfo::Email];
    if (email.empty()) problems += "Email must be provided\n";
    // The tests are independent: "a@b" gives "Email is wrong" once, for the missing dot, and an
    // empty address gives it twice after "Email must be provided".
    if (email.find('@') == std::string::npos) problems += "Email is wrong\n";
    if (email.find('.') == std::string::npos) problems += "Email is wrong\n";
    if (t[RegistrationInfo::Messenger].empty()) problems += "Please select messenger\n";
    return problems;
}
