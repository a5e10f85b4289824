// The user's name and password as the login dialog fills them (8-bit text).
#pragma once

#include <string>

struct LoginCredentials {
    std::string user;
    std::string password;
};
