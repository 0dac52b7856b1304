#include "io/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include "io/wide.h"
#include <windows.h>

// A Windows console shows text in its own code page, not in UTF-8: a message
// that goes to a console is written there as UTF-16, so that a Japanese file
// name reads as written. A redirected standard output gets the UTF-8 bytes.
static bool writeToConsole(const char *text) {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return false;
    size_t count;
    uint16_t *units = wtf8ToUtf16(text, std::strlen(text), &count);
    if (!units)
        return false;
    DWORD written;
    WriteConsoleW(handle, reinterpret_cast<const wchar_t *>(units), static_cast<DWORD>(count),
                  &written, nullptr);
    std::free(units);
    return true;
}
#endif

void say(const char *text) {
#if defined(_WIN32)
    if (writeToConsole(text))
        return;
#endif
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void sayPath(const char *before, const char *path, const char *after) {
    // In one piece, so that a console gets the whole message in one write.
    const size_t a = std::strlen(before), b = std::strlen(path), c = std::strlen(after);
    char *message = static_cast<char *>(std::malloc(a + b + c + 1));
    if (!message) {
        std::fputs(before, stdout);
        std::fputs(path, stdout);
        std::fputs(after, stdout);
        std::fflush(stdout);
        return;
    }
    std::memcpy(message, before, a);
    std::memcpy(message + a, path, b);
    std::memcpy(message + a + b, after, c + 1);
    say(message);
    std::free(message);
}
