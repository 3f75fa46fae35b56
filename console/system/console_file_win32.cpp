/*
 * Windows side of the console file calls: UTF-8 names become wide ones, identity comes from the
 * volume serial and the file index, and a replace goes through a temporary file named after the
 * process id, which is renamed over the target.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/system/console_file.h"
#include "platform/win32_system.h"

namespace {

std::wstring WideName(const char* path) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    // The length counts the terminating null: 1 is an empty string and 0 a failed conversion, and
    // both give an empty name.
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), length);
    wide.pop_back();
    return wide;
}

bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool got = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return got;
}

}  // namespace

bool ConsoleSameFile(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    if (!FileIdentity(WideName(a), &first) || !FileIdentity(WideName(b), &second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool ConsoleReplaceFile(const char* path, const std::string& content, std::string* error) {
    const std::wstring wide = WideName(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Only a folder is refused here; a missing path gives INVALID_FILE_ATTRIBUTES and goes on.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "it is a folder";
        return false;
    }
    const std::wstring temporary = wide + L".tmp" + std::to_wstring(GetCurrentProcessId());
    const HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = WindowsError(GetLastError());
        return false;
    }
    size_t done = 0;
    bool written = true;
    while (written && done < content.size()) {
        // At most 1 << 20 bytes, 1 MiB, per call, since WriteFile takes a DWORD count; a write
        // shorter than asked ends the loop as a failure.
        const DWORD part = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 20));
        DWORD wrote = 0;
        written = WriteFile(file, content.data() + done, part, &wrote, nullptr) && wrote == part;
        done += wrote;
    }
    // A code of 0 means every step so far succeeded; the handle is closed before the move in every
    // case.
    DWORD code = written ? 0 : GetLastError();
    if (written && !FlushFileBuffers(file)) code = GetLastError();
    CloseHandle(file);
    if (code == 0 && !MoveFileExW(temporary.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        code = GetLastError();
    if (code != 0) {
        DeleteFileW(temporary.c_str());
        *error = WindowsError(code);
        return false;
    }
    return true;
}
