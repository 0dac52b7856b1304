#include "io/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include "io/wide.h"
#include <windows.h>

namespace {

// A message that goes to a console is written there as UTF-16; a
// redirected stream gets the UTF-8 bytes.
bool writeToConsole(DWORD which, const char *text) {
    HANDLE handle = GetStdHandle(which);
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

} // namespace
#endif

void say(const char *text) {
#if defined(_WIN32)
    if (writeToConsole(STD_OUTPUT_HANDLE, text))
        return;
#endif
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void sayPath(const char *before, const char *path, const char *after) {
    // In one piece, so that a console gets the whole message in one write.
    std::string message(before);
    message += path;
    message += after;
    say(message.c_str());
}

void complain(const char *text) {
#if defined(_WIN32)
    if (writeToConsole(STD_ERROR_HANDLE, text))
        return;
#endif
    std::fputs(text, stderr);
    std::fflush(stderr);
}
