#pragma once

#include <optional>

#include <QString>

namespace velkor {

// The address of a shared Velkor service, kept in a small file of its own in the data folder
// (service.json: {"url": "https://..."}). Without the file the program uses its own local service.

// Longest address accepted, in characters.
inline constexpr int SERVICE_ADDRESS_MAX_CHARS = 512;

struct ServiceAddressCheck {
    QString url;    // the address without trailing "/"; empty when refused
    QString error;  // why it was refused, a Chinese sentence; empty when accepted
};

// Checks an address typed by the user or read from the file: an http:// or https:// address with
// a host, an optional port and path, no user name or password, no query, no fragment, no blanks or
// control characters, at most SERVICE_ADDRESS_MAX_CHARS characters.
ServiceAddressCheck check_service_address(const QString &text);

// The address kept in `path`; nullopt when there is none. A file that is too large, not JSON, or
// holds an address check_service_address refuses is ignored with a log line.
std::optional<QString> load_service_address(const QString &path);

// Keeps `url` (already checked) in `path`, replacing the file in one step; an empty `url` removes
// the file, so the next start uses the local service. Throws UserError with the system's message.
void save_service_address(const QString &path, const QString &url);

}  // namespace velkor
