// Files the console program writes whole (the --html page), by UTF-8 name:
// on Windows the file of that wide name.
#pragma once

#include <string>

// Whether `a` and `b` name one existing file (through links too): the same
// device and inode, or on Windows the same volume and file index.
bool ConsoleSameFile(const char* a, const char* b);

// Puts `content` at `path` whole or not at all: it is written to a new file
// beside `path`, then renamed over it, so a reader never sees half a file
// and a failure leaves what was there. Refuses a `path` that exists and is
// not a regular file (a folder, a device, a FIFO). False with the reason in
// `error`; the new file is then removed.
bool ConsoleReplaceFile(const char* path, const std::string& content, std::string* error);
