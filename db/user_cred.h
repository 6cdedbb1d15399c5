#pragma once
#include <cstdint>

#include "db/password_hash.h"

// The credential row of one user name, for the password check.
// `password` holds an Argon2id PHC string, or clear text in a legacy row.
struct user_cred {
    char username[64] = {};
    char password[password_field_size] = {};
    std::uint8_t status = 0;
};
