// The console platform on Windows: the tick count, Sleep and a critical
// section (the MinGW build has no std::thread or std::mutex).
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "console/system/console_platform.h"
#include "console/system/standing_line.h"
#include "platform/plain_text.h"
#include "platform/seams.h"
#include "platform/win32_system.h"

namespace {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size <= 1) return {};
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    out.pop_back();
    return out;
}

// The console behind `file`, or null when it goes to a file, a pipe or NUL.
HANDLE ConsoleOf(std::FILE* file) {
    const int fd = _fileno(file);
    if (fd < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
    if ((GetFileType(handle) & ~static_cast<DWORD>(FILE_TYPE_REMOTE)) != FILE_TYPE_CHAR) return nullptr;
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// Whether `file` has a handle to write to. A stream the program was
// started without has none: its descriptor is negative, or holds
// INVALID_HANDLE_VALUE or -2 (no console).
bool HasHandle(std::FILE* file) {
    const int fd = _fileno(file);
    if (fd < 0) return false;
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == -1 || handle == -2 || handle == 0) return false;
    SetLastError(NO_ERROR);
    return GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// Standard output and error as the program started: false when it had no
// handle for them, and nothing is written to them.
bool gStdoutUsable = true;
bool gStderrUsable = true;

bool Usable(std::FILE* out) {
    if (out == stdout) return gStdoutUsable;
    if (out == stderr) return gStderrUsable;
    return true;
}

volatile LONG gInterrupts = 0;
volatile LONG gClosing = 0;
volatile LONG gRunEnded = 0;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI CountInterrupt(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: InterlockedIncrement(&gInterrupts); return TRUE;
        case CTRL_CLOSE_EVENT:
            // The process ends when this returns, or about 5 s after the
            // close: a stop at once, and time for the result to be written.
            InterlockedExchange(&gClosing, 1);
            InterlockedExchangeAdd(&gInterrupts, 2);
            for (int waited = 0; waited < 4500 && !gRunEnded; waited += 50) Sleep(50);
            return TRUE;
        default: return FALSE;
    }
}

// Blanks the console's line from the cursor to its end (as ECMA-48's EL
// does), the cursor left where it is.
void EraseToLineEnd(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info) || info.dwCursorPosition.X >= info.dwSize.X) return;
    const auto count = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
    DWORD done = 0;
    FillConsoleOutputCharacterW(console, L' ', count, info.dwCursorPosition, &done);
    FillConsoleOutputAttribute(console, info.wAttributes, count, info.dwCursorPosition, &done);
}

void WriteToConsole(HANDLE console, std::FILE* out, const std::string& text) {
    if (text.empty()) return;
    const std::wstring wide = Wide(text.c_str());
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
        std::fputs(text.c_str(), out);
}

}  // namespace

void ConsoleStandardStreamsStart() {
    gStdoutUsable = HasHandle(stdout);
    gStderrUsable = HasHandle(stderr);
}

void ConsoleSystemInstall() {
    gClock = WIN32_CLOCK;
    gUsbLock = WIN32_CRITICAL_SECTION_LOCK;
}

void ConsoleInterruptsInstall() { SetConsoleCtrlHandler(CountInterrupt, TRUE); }

unsigned ConsoleInterruptCount() { return static_cast<unsigned>(gInterrupts); }

bool ConsoleClosing() { return gClosing != 0; }

bool ConsoleReadYes() {
    // A Ctrl+C ends a console read with nothing read, on the handler's
    // thread as well as this one.
    int first = 0;  // the first character other than a blank
    for (;;) {
        if (gInterrupts > 0) return false;
        const int c = std::getchar();
        if (c == EOF || c == '\n') break;
        if (first == 0 && c != ' ' && c != '\t') first = c;
    }
    std::clearerr(stdin);
    return gInterrupts == 0 && (first == 'y' || first == 'Y');
}

ConsoleLineRead ConsoleReadLine(std::string* line, size_t max, bool* tooLong) {
    line->clear();
    *tooLong = false;
    bool any = false;
    const HANDLE console = ConsoleOf(stdin);
    std::wstring typed;  // from a console: UTF-16, whatever its code page
    for (;;) {
        if (gInterrupts > 0) return ConsoleLineRead::Stopped;
        int c = 0;
        if (console) {
            // A Ctrl+C ends the read with nothing read.
            wchar_t unit = 0;
            DWORD got = 0;
            const BOOL read = ReadConsoleW(console, &unit, 1, &got, nullptr);
            if (!read || got == 0) {
                // A console has no end of input: a read that ends with nothing
                // was cut short by Ctrl+C, whose handler runs on a thread of
                // its own and may not have counted it yet.
                if (gInterrupts > 0 || read || GetLastError() == ERROR_OPERATION_ABORTED)
                    return ConsoleLineRead::Stopped;
                c = EOF;
            } else {
                c = unit == L'\n' ? '\n' : 0;
                // A line of `max` bytes has at most `max` units, and a CR
                // may end it: what is typed beyond is not kept.
                if (unit != L'\n' && typed.size() <= max) {
                    typed.push_back(unit);
                } else if (unit != L'\n') {
                    *tooLong = true;
                }
            }
        } else {
            c = std::getchar();
            // One byte beyond `max` is kept: the CR of a line of `max` bytes.
            if (c != EOF && c != '\n') {
                if (line->size() <= max) {
                    line->push_back(static_cast<char>(c));
                } else {
                    *tooLong = true;
                }
            }
        }
        if (c == EOF) {
            std::clearerr(stdin);
            if (!any) return ConsoleLineRead::End;
            break;
        }
        any = true;
        if (c == '\n') break;
    }
    if (console) *line = ArgumentBytes(reinterpret_cast<const uint16_t*>(typed.data()), typed.size());
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (line->size() > max) {
        line->resize(max);
        *tooLong = true;
    }
    return gInterrupts > 0 ? ConsoleLineRead::Stopped : ConsoleLineRead::Line;
}

void ConsoleRunEnded() { InterlockedExchange(&gRunEnded, 1); }

// _isatty is true for any character device, NUL among them: a terminal is a
// character device that takes a console mode.
bool ConsoleIsTerminal(std::FILE* file) { return ConsoleOf(file) != nullptr; }

// The width of the screen buffer, at which the console wraps a line.
unsigned ConsoleColumns() {
    const HANDLE console = ConsoleOf(stdout);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!console || !GetConsoleScreenBufferInfo(console, &info) || info.dwSize.X <= 0) return 0;
    return static_cast<unsigned>(info.dwSize.X);
}

void ConsoleUtf8Arguments(int* argc, char*** argv) {
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    arguments.clear(), pointers.clear();
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return;  // the narrow argv, the best there is
    // A lone surrogate is kept as bytes that are not UTF-8, not made U+FFFD.
    for (int i = 0; i < count; ++i)
        arguments.push_back(ArgumentBytes(reinterpret_cast<const uint16_t*>(wide[i]), std::wcslen(wide[i])));
    LocalFree(wide);
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    *argc = count;
    *argv = pointers.data();
}

std::FILE* ConsoleOpenFile(const char* path, const char* mode) {
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

void ConsoleWrite(std::FILE* out, const char* text) {
    if (!Usable(out)) return;
    const HANDLE console = ConsoleOf(out);
    if (!console) {
        std::fputs(text, out);
        return;
    }
    // What the stream holds goes first, so that the order is kept.
    std::fflush(out);
    const std::string all = text;
    constexpr size_t ERASE_LENGTH = sizeof ERASE_TO_LINE_END - 1;
    for (size_t from = 0;;) {
        const size_t erase = all.find(ERASE_TO_LINE_END, from);
        WriteToConsole(console, out, all.substr(from, erase - from));  // to the end when none
        if (erase == std::string::npos) return;
        EraseToLineEnd(console);
        from = erase + ERASE_LENGTH;
    }
}
