// The sign-up form's checks before anything is sent: one line per problem, in the form's
// order; empty when the form may be sent.
#pragma once

#include <string>

#include "jovixserv/client/RegistrationInfo.h"

std::string CheckRegistration(const RegistrationInfo& form, const std::string& repeatedPassword);
