#pragma once

#include <mutex>
#include <condition_variable>
#include <string>

namespace velkor::server {

// How much work a password hash costs. "interactive" is libsodium's interactive Argon2id limit
// (the default); "min" is its minimum, for tests only.
enum class PasswordCost { interactive, min };

// Salted Argon2id password hashes (libsodium's crypto_pwhash_str). At most a few hashes run at
// once: each takes tens of megabytes, and a burst of logins must not exhaust memory.
class PasswordHasher {
public:
    explicit PasswordHasher(PasswordCost cost, int max_parallel = 4);

    std::string hash(const std::string &password);
    bool verify(const std::string &stored_hash, const std::string &password);
    // Spends the time of a verification without an account, so that an unknown user name and a
    // wrong password take equally long.
    void verify_nothing(const std::string &password);

private:
    class Slot;
    unsigned long long opslimit_;
    size_t memlimit_;
    std::string dummy_hash_;
    std::mutex mutex_;
    std::condition_variable free_;
    int available_;
};

// A new bearer token: 32 random bytes as 64 lower-case hexadecimal characters.
std::string new_token();
// The SHA-256 of a token in hexadecimal: the only form in which tokens are stored.
std::string token_digest(const std::string &token);
// `bytes` random bytes as lower-case hexadecimal characters.
std::string random_hex(size_t bytes);

// Sets libsodium up; throws std::runtime_error when it cannot start.
void init_crypto();

}  // namespace velkor::server
