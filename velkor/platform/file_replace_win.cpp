#include "velkor/platform/file_replace.h"

#include <windows.h>

namespace velkor::platform {

namespace {

std::string system_message(DWORD code) {
    wchar_t *text = nullptr;
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out;
    if (length > 0 && text) {
        while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
            --length;
        int bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
        out.resize(std::size_t(bytes > 0 ? bytes : 0));
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), bytes, nullptr, nullptr);
    }
    if (text) LocalFree(text);
    if (out.empty()) out = "Windows error " + std::to_string(code);
    return out;
}

}  // namespace

std::optional<ReplaceFailure> write_and_replace(const std::filesystem::path &temporary,
                                                const std::filesystem::path &target, const char *data,
                                                std::size_t size) {
    HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ReplaceFailure{system_message(GetLastError()), true};
    bool replacing = false;
    auto fail = [&](DWORD code) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteFileW(temporary.c_str());
        return ReplaceFailure{system_message(code), !replacing};
    };
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : DWORD(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) return fail(GetLastError());
        data += written;
        size -= written;
    }
    if (!FlushFileBuffers(file)) return fail(GetLastError());
    if (!CloseHandle(file)) {
        file = INVALID_HANDLE_VALUE;
        return fail(GetLastError());
    }
    file = INVALID_HANDLE_VALUE;
    replacing = true;
    // One replace step that returns only once the new name is on the disk.
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(GetLastError());
    return std::nullopt;
}

std::optional<std::string> write_in_place(const std::filesystem::path &path, const char *data, std::size_t size,
                                          bool private_mode) {
    // A file under the user's profile is readable by that user (and administrators) only
    // already; `private_mode` adds no access rule of its own here.
    (void)private_mode;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return system_message(GetLastError());
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : DWORD(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            const DWORD code = GetLastError();
            CloseHandle(file);
            return system_message(code);
        }
        data += written;
        size -= written;
    }
    if (!CloseHandle(file)) return system_message(GetLastError());
    return std::nullopt;
}

}  // namespace velkor::platform
