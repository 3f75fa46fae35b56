/*
 * POSIX side of the console file calls: identity from stat, and a whole-file replace through a
 * mkstemp file beside the target, which is written, synced, closed and then renamed over it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/system/console_file.h"

bool ConsoleSameFile(const char* a, const char* b) {
    struct stat first {};
    struct stat second {};
    if (stat(a, &first) != 0 || stat(b, &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool ConsoleReplaceFile(const char* path, const std::string& content, std::string* error) {
    struct stat there {};
    // A path that does not exist is fine: stat fails and a new file is made.
    if (stat(path, &there) == 0 && !S_ISREG(there.st_mode)) {
        *error = S_ISDIR(there.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    // sizeof ".XXXXXX" counts its terminating null, so the buffer holds the path, the suffix and
    // the null.
    std::vector<char> name(std::strlen(path) + sizeof ".XXXXXX");
    std::snprintf(name.data(), name.size(), "%s.XXXXXX", path);
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    auto fail = [&](int code) {
        close(fd);
        unlink(name.data());
        *error = std::strerror(code);
        return false;
    };
    // mkstemp makes the file for its owner alone; the page is for anyone
    // who may read the folder, as a file made by fopen would be.
    const mode_t mask = umask(0);
    // The umask can only be read by setting it, so it is set back at once.
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t wrote = write(fd, content.data() + done, content.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of zero bytes is taken as no space left.
        if (wrote <= 0) return fail(wrote < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(wrote);
    }
    if (fsync(fd) != 0) return fail(errno);
    if (close(fd) != 0) {
        // fd is already closed here, so this failure and the rename's unlink by hand instead of
        // using fail, which would close fd again.
        const int code = errno;
        unlink(name.data());
        *error = std::strerror(code);
        return false;
    }
    if (rename(name.data(), path) != 0) {
        const int code = errno;
        unlink(name.data());
        *error = std::strerror(code);
        return false;
    }
    return true;
}
