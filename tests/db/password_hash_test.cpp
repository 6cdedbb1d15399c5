/*
 * Checks the Argon2id password hashing and the plain-text comparison that stored passwords from
 * before hashing still get, using hash_password, is_password_hash and verify_password together.
 */
#include "db/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(password_hash, hash_is_an_argon2id_phc_string_that_verifies) {
    std::string first, second;
    ASSERT_EQ(hash_password("p@ss word ż", first), 0);
    ASSERT_EQ(hash_password("p@ss word ż", second), 0);
    // rfind with position 0 only matches at the start, so this is a prefix test: a PHC string for
    // argon2id, version 19, 19456 KiB of memory, 2 passes and 1 lane.
    EXPECT_EQ(first.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << first;
    // Strictly below the field size, so every hash fits the stored password column.
    EXPECT_LT(first.size(), password_field_size);
    EXPECT_NE(first, second);  // fresh salt each time
    EXPECT_TRUE(is_password_hash(first.c_str()));
    EXPECT_TRUE(verify_password("p@ss word ż", first.c_str()));
    EXPECT_FALSE(verify_password("p@ss word z", first.c_str()));
    EXPECT_FALSE(verify_password("", first.c_str()));
}

// Text that lacks the argon2id PHC prefix is treated as clear text and must match exactly, with no
// prefix match in either direction and no case folding.
TEST(password_hash, legacy_clear_text_is_told_apart_and_still_verifies) {
    struct legacy_case {
        const char* password;
        const char* stored;
        bool match;
    } cases[] = {
        {"quartzite", "quartzite", true}, {"quartzite", "quartzitE", false},  {"quartz", "quartzite", false},
        {"quartzite", "quartz", false},   {"$argon2id$", "$argon2id", false},
    };
    for (const legacy_case& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " / " + c.stored);
        EXPECT_FALSE(is_password_hash(c.stored));
        EXPECT_EQ(verify_password(c.password, c.stored), c.match);
    }
    // A null password or a null stored value never verifies, instead of being read as an empty
    // string.
    EXPECT_FALSE(verify_password(nullptr, "x"));
    EXPECT_FALSE(verify_password("x", nullptr));
    // A damaged hash verifies nothing, not even its own text.
    EXPECT_FALSE(verify_password("$argon2id$v=19$broken", "$argon2id$v=19$broken"));
}

}  // namespace
