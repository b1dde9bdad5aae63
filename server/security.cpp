/*
 * Sets up libsodium and provides password hashing, random hex strings and SHA-256 token digests.
 * PasswordHasher limits how many hashes or verifications run at once: each call takes a Slot,
 * which waits on a mutex and condition variable until available_ is above zero and gives its place
 * back when it is destroyed. The cost setting picks the libsodium pwhash limits used by hash;
 * verify reads its limits from the stored hash string.
 */
#include "server/security.h"

#include <stdexcept>
#include <vector>

#include <sodium.h>

namespace velkor::server {

void init_crypto() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// Holds one of max_parallel places for as long as it lives. It notifies one waiter after
// unlocking, so the woken thread does not block at once on the mutex.
class PasswordHasher::Slot {
public:
    explicit Slot(PasswordHasher &owner) : owner_(owner) {
        std::unique_lock lock(owner_.mutex_);
        owner_.free_.wait(lock, [&] { return owner_.available_ > 0; });
        --owner_.available_;
    }
    ~Slot() {
        {
            std::lock_guard lock(owner_.mutex_);
            ++owner_.available_;
        }
        owner_.free_.notify_one();
    }

private:
    PasswordHasher &owner_;
};

PasswordHasher::PasswordHasher(PasswordCost cost, int max_parallel) : available_(max_parallel) {
    init_crypto();
    if (cost == PasswordCost::min) {
        opslimit_ = crypto_pwhash_OPSLIMIT_MIN;
        memlimit_ = crypto_pwhash_MEMLIMIT_MIN;
    } else {
        opslimit_ = crypto_pwhash_OPSLIMIT_INTERACTIVE;
        memlimit_ = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    }
    // A hash of a random string, made once, so verify_nothing can do the same hashing work as a
    // real verification and then throw the answer away.
    dummy_hash_ = hash(random_hex(16));
}

std::string PasswordHasher::hash(const std::string &password) {
    Slot slot(*this);
    char out[crypto_pwhash_STRBYTES];
    // libsodium reports failure here when it cannot get the memory that memlimit_ asks for.
    if (crypto_pwhash_str(out, password.data(), password.size(), opslimit_, memlimit_) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool PasswordHasher::verify(const std::string &stored_hash, const std::string &password) {
    Slot slot(*this);
    // Returns false both for a wrong password and for a stored string that is not a valid hash.
    return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verify_nothing(const std::string &password) { verify(dummy_hash_, password); }

std::string random_hex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // One extra byte holds the terminator that sodium_bin2hex writes. pop_back removes it, so 16
    // bytes give 32 hex characters.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

// 32 random bytes give a token of 64 hex characters.
std::string new_token() { return random_hex(32); }

std::string token_digest(const std::string &token) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(token.data()), token.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    // Returns the 32-byte SHA-256 digest as 64 lower-case hex characters.
    return hex;
}

}  // namespace velkor::server
