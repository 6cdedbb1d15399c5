#pragma once
#include <string>

// Stored passwords: Argon2id in PHC string form
// ("$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>", about 100 characters).
// Rows written before hashing was introduced hold the password in clear; they
// verify too, and the login replaces them with a hash at the next success.

// Cost parameters (OWASP's minimum for Argon2id): 19 MiB, 2 passes, 1 lane.
constexpr unsigned password_hash_memory_kib = 19 * 1024;
constexpr unsigned password_hash_passes = 2;
constexpr unsigned password_hash_lanes = 1;
// Room for any stored password: a PHC string of the parameters above fits with margin.
constexpr std::size_t password_field_size = 256;

// Hashes `password` with a fresh random salt into `out`. 0 on success, 1 on failure.
int hash_password(const char* password, std::string& out);

// True when `password` matches `stored`, a PHC string or a legacy clear text.
// The comparison takes the same time wherever the two differ.
bool verify_password(const char* password, const char* stored);

// True when `stored` is an Argon2id PHC string, false for legacy clear text.
bool is_password_hash(const char* stored);
