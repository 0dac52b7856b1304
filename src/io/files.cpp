/*
 * Opens and removes files by byte paths: straight through the C library, or on Windows through
 * wide copies made and freed within each call.
 */
#include "io/files.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include "io/console.h"
#include "io/wide.h"

// The caller owns the result and releases it with std::free; null means the conversion failed.
wchar_t *widePath(const char *path) {
    size_t count;
    return reinterpret_cast<wchar_t *>(wtf8ToUtf16(path, std::strlen(path), &count));
}

// Returns 1 without calling run when an argument cannot be converted.
int runWithWideArguments(int argc, wchar_t **argv, int (*run)(int argc, char **argv)) {
    // Kept until the process ends, as the command line is.
    char **args = static_cast<char **>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
    for (int i = 0; args && i < argc; ++i) {
        args[i] = utf16ToWtf8(reinterpret_cast<const uint16_t *>(argv[i]), std::wcslen(argv[i]));
        if (!args[i])
            args = nullptr;
    }
    if (!args) {
        say("Not enough memory\n.");
        return 1;
    }
    return run(argc, args);
}

std::FILE *openFile(const char *path, const char *mode) {
    wchar_t *name = widePath(path);
    wchar_t *wideMode = widePath(mode);
    // Either name may be null here; std::free accepts null, so both are released whatever
    // happened.
    std::FILE *file = name && wideMode ? _wfopen(name, wideMode) : nullptr;
    std::free(name);
    std::free(wideMode);
    return file;
}

bool removeFile(const char *path) {
    wchar_t *name = widePath(path);
    // A path that cannot be converted counts as not removed.
    const bool removed = name && _wremove(name) == 0;
    std::free(name);
    return removed;
}
#else
std::FILE *openFile(const char *path, const char *mode) { return std::fopen(path, mode); }

bool removeFile(const char *path) { return std::remove(path) == 0; }
#endif
