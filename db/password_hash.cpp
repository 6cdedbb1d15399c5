/*
 * Hashes and checks stored passwords. hash_password draws a 16-byte salt from getrandom and has
 * argon2 write an encoded Argon2id string into a buffer sized for it. verify_password uses
 * Argon2id verification when the stored value starts with the $argon2id$ prefix, and otherwise
 * compares it as clear text in a loop that does not stop at the first difference.
 */
#include "db/password_hash.h"

#include <argon2.h>
#include <sys/random.h>

#include <cstring>

#include "app/logging/module_log.h"

namespace {
constexpr module_log password_hash_log{"password_hash.cpp"};
}  // namespace

namespace {

constexpr std::size_t salt_size = 16;
constexpr std::size_t digest_size = 32;
constexpr char phc_prefix[] = "$argon2id$";

bool random_salt(unsigned char (&salt)[salt_size]) {
    std::size_t filled = 0;
    while (filled < salt_size) {
        // getrandom may return fewer bytes than asked, so the loop keeps filling from where the
        // last call stopped.
        const ssize_t got = getrandom(salt + filled, salt_size - filled, 0);
        if (got < 0) return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

// Constant-time over the longer of the two; the lengths themselves may leak.
bool equal_clear_text(const char* a, const char* b) {
    const std::size_t la = std::strlen(a), lb = std::strlen(b);
    const std::size_t n = la > lb ? la : lb;
    // Unequal lengths already count as a difference, and the shorter string reads as zeros past
    // its end, so "ab" against "abc" still runs three rounds and fails.
    unsigned char diff = la == lb ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = i < la ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char cb = i < lb ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(ca ^ cb);
    }
    return diff == 0;
}

}  // namespace

int hash_password(const char* password, std::string& out) {
    unsigned char salt[salt_size];
    if (!random_salt(salt)) {
        password_hash_log.error("Failed to draw a random salt.");
        return 1;
    }
    const std::size_t length = std::strlen(password);
    // argon2_encodedlen gives the buffer size for these parameters, room for the terminating NUL
    // included.
    std::string encoded(argon2_encodedlen(password_hash_passes, password_hash_memory_kib, password_hash_lanes,
                                          salt_size, digest_size, Argon2_id),
                        '\0');
    const int rv = argon2id_hash_encoded(password_hash_passes, password_hash_memory_kib, password_hash_lanes, password,
                                         length, salt, salt_size, digest_size, encoded.data(), encoded.size());
    if (rv != ARGON2_OK) {
        password_hash_log.error("Failed to hash password: {0}", argon2_error_message(rv));
        return 1;
    }
    // The encoder writes a NUL-terminated string that can be shorter than the buffer, so the
    // string is cut at that NUL before it is handed out.
    encoded.resize(std::strlen(encoded.c_str()));
    out = std::move(encoded);
    return 0;
}

bool verify_password(const char* password, const char* stored) {
    if (!password || !stored) return false;
    if (is_password_hash(stored)) return argon2id_verify(stored, password, std::strlen(password)) == ARGON2_OK;
    return equal_clear_text(password, stored);
}

bool is_password_hash(const char* stored) {
    // sizeof minus one leaves out the array's own NUL, so only the ten prefix characters are
    // compared.
    return stored && std::strncmp(stored, phc_prefix, sizeof phc_prefix - 1) == 0;
}
