// The sign-up form's checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jovixserv/app/RegistrationCheck.h"

namespace {

// Sets only the six texts used here; the other fields keep their defaults. The repeated password
// is not part of the form and is passed separately.
RegistrationInfo Form(std::string user, std::string password, std::string first, std::string last, std::string email,
                      std::string messenger) {
    RegistrationInfo form;
    form.texts[RegistrationInfo::UserName] = std::move(user);
    form.texts[RegistrationInfo::Password] = std::move(password);
    form.texts[RegistrationInfo::FirstName] = std::move(first);
    form.texts[RegistrationInfo::LastName] = std::move(last);
    form.texts[RegistrationInfo::Email] = std::move(email);
    form.texts[RegistrationInfo::Messenger] = std::move(messenger);
    return form;
}

}  // namespace

TEST(RegistrationCheck, OneLinePerProblemInTheFormsOrder) {
    struct Case {
        RegistrationInfo form;
        std::string repeated;
        std::string problems;
    };
    // An email line is due for a missing @ and another for a missing dot, so "anna.example.org"
    // gets one and "anna" two. In the empty form the repeat equals the empty password, so no
    // mismatch is listed. In the last row an empty repeat against "pw" counts as a mismatch.
    const std::vector<Case> cases = {
        {Form("anna", "pw", "Anna", "Berg", "anna@example.org", "Dezodu"), "pw", ""},
        {Form("anna", "pw", "Anna", "Berg", "anna@example", "Dezodu"), "pw", "Email is wrong\n"},
        {Form("anna", "pw", "Anna", "Berg", "anna", "Dezodu"), "pw", "Email is wrong\nEmail is wrong\n"},
        {Form("anna", "pw", "Anna", "Berg", "anna.example.org", "Dezodu"), "pw", "Email is wrong\n"},
        {Form("anna", "pw", "Anna", "Berg", "a@b.c", "Dezodu"), "px", "Password do not match\n"},
        {Form("", "", "", "", "", ""), "",
         "UserName must be provided\nPassword must be provided\nFirst name must be provided\n"
         "Last name must be provided\nEmail must be provided\nEmail is wrong\nEmail is wrong\n"
         "Please select messenger\n"},
        {Form("", "pw", "A", "B", "a@b.c", "Dezodu"), "", "UserName must be provided\nPassword do not match\n"},
    };
    // Comparing the whole text fixes the order, the repeated lines and the final newline; an empty
    // text means the form is accepted.
    for (const Case& c : cases) EXPECT_EQ(CheckRegistration(c.form, c.repeated), c.problems);
}
