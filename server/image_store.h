#pragma once

#include <optional>
#include <string>

#include "server/database.h"

namespace velkor::server {

// Uploaded post images under names the service makes up, kept in one folder or in the database's
// images table (so that every instance on a shared database serves what another stored). The
// client's file name is never used for storage: the type comes from the image's own first bytes.
class ImageStore {
public:
    ImageStore(std::string folder, size_t max_bytes);
    ImageStore(Database &db, size_t max_bytes);

    // Decodes standard Base64 and checks the size and that the bytes are one whole PNG, JPEG,
    // WebP or GIF picture that decodes (check_image). Returns the bytes; refusals are 400/413
    // ApiErrors.
    std::string checked_base64(const std::string &base64) const;
    // Stores bytes that checked_base64 gave; returns the stored file name.
    std::string store(const std::string &bytes);
    void remove(const std::string &name) noexcept;

    struct Image {
        std::string bytes;
        std::string content_type;
    };
    // The stored image of that name; nullopt for a name the store could not have made.
    std::optional<Image> load(const std::string &name) const;

    // True for names of the form the store makes: 32 hex digits, a dot, a known extension.
    static bool is_stored_name(const std::string &name);
    // The image type of the bytes ("png", "jpg", "webp", "gif"), or "" when none matches.
    static std::string sniff_type(const std::string &bytes);

    size_t max_bytes() const { return max_bytes_; }

    // Removes what an upload cut short by a crash leaves: temporary files, and pictures that no
    // post names (stored before their post was written). In the database only pictures older than
    // `grace_seconds` go, since another instance may be between the two steps of an upload right
    // now. Returns how many were removed. Call it at start, before serving.
    size_t sweep_leftovers(Database &posts, long long grace_seconds = 3600);

private:
    void save(const std::string &name, const std::string &bytes);

    Database *db_ = nullptr;  // set: the images table; else the folder
    std::string folder_;
    size_t max_bytes_;
};

}  // namespace velkor::server
