// The sign-up form: 13 texts by index and a trailing flag byte that no web call uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct RegistrationInfo {
    enum Field : int {
        UserName = 0,
        Password = 1,
        FirstName = 2,
        LastName = 3,
        Email = 4,
        Messenger = 5,
        Title = 6,
        Address = 7,
        City = 8,
        Country = 9,
        Postcode = 10,
        Phone = 11,
        Company = 12,
        FieldCount = 13,
    };
    std::array<std::string, FieldCount> texts;
    std::uint8_t flag = 0;
};
