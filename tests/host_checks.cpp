// Checks of the file handling and the writers' sizes that only the other
// builds can make: built with the cross toolchains (QUARVO_HOST_CHECKS=ON)
// and run under Wine or qemu by the test suite. No test framework: the
// program prints each failure and ends with status 1.
//
//   quarvo_host_checks [FOLDER]    (an empty folder to work in; by default
//                                   a new one in the system's temporary folder)
#include "io/files.h"
#include "io/output_file.h"
#include "output/c_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include "io/wide.h"

#include <cstdlib>
#include <windows.h>
#endif

namespace {

int failures = 0;

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

std::string readAll(const std::string &path) {
    std::string bytes;
    if (std::FILE *f = openFile(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, got);
        std::fclose(f);
    }
    return bytes;
}

Outcome writeWhole(const std::string &path, const std::string &bytes) {
    OutputFile out;
    const Outcome opened = openOutput(path.c_str(), false, OutputRules(), out);
    if (!opened.ok())
        return opened;
    return commitOutput(out, std::fwrite(bytes.data(), 1, bytes.size(), out.stream) == bytes.size());
}

// On a 32-bit host 9 x count wraps for counts of 477 million and more: the
// buffer must still be a whole block, never a few bytes.
void textBufferSizes() {
    const size_t block = size_t(1) << 20;
    CHECK(cTextBufferSize(477218579, 8, 3) == block);
    CHECK(cTextBufferSize(UINT32_MAX / 9 + 1, 0, 0) == block);
    CHECK(cTextBufferSize(UINT32_MAX, 0, 0) == block);
    CHECK(cTextBufferSize(1, 6, 4) >= 128 && cTextBufferSize(1, 6, 4) < 1024);
}

#if defined(_WIN32)
// A path past MAX_PATH reaches the system in the extended-length form, so
// that the temporary name beside a long target can be made on any Windows.
void longPaths(const std::string &folder) {
    const std::wstring shortName = widePath("short.bin");
    CHECK(shortName == L"short.bin");
    const std::string longName = folder + "\\" + std::string(250, 'n') + ".bin";
    const std::wstring wide = widePath(longName.c_str());
    CHECK(wide.compare(0, 4, L"\\\\?\\") == 0);
    CHECK(wide.find(L'/') == std::wstring::npos);
    CHECK(writeWhole(longName, "long").ok());
    CHECK(readAll(longName) == "long");
}

// A file with the read-only attribute is refused and kept, as when it is
// opened for writing.
void readOnlyAttribute(const std::string &folder) {
    const std::string path = folder + "\\read-only.bin";
    CHECK(writeWhole(path, "kept").ok());
    CHECK(SetFileAttributesW(widePath(path.c_str()).c_str(), FILE_ATTRIBUTE_READONLY));
    const Outcome outcome = writeWhole(path, "new");
    CHECK(outcome.status == kCannotCreate);
    CHECK(readAll(path) == "kept");
    SetFileAttributesW(widePath(path.c_str()).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another process holding the output open for a moment (a virus scanner, an
// editor) makes the replace wait for it instead of failing.
DWORD WINAPI holdForAMoment(void *handle) {
    Sleep(300);
    CloseHandle(static_cast<HANDLE>(handle));
    return 0;
}

void sharingViolationPasses(const std::string &folder) {
    const std::string path = folder + "\\held.bin";
    CHECK(writeWhole(path, "old").ok());
    HANDLE held = CreateFileW(widePath(path.c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(held != INVALID_HANDLE_VALUE);
    HANDLE thread = CreateThread(nullptr, 0, holdForAMoment, held, 0, nullptr);
    CHECK(writeWhole(path, "new").ok());
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CHECK(readAll(path) == "new");
}

// A set whose last file is held open without delete sharing (an image
// viewer) for longer than a replace waits: the set fails, naming that file,
// and the files already replaced are put back as they were.
void heldFilePutsTheSetBack(const std::string &folder) {
    const std::string names[3] = {folder + "\\set.h", folder + "\\set.bin", folder + "\\set.png"};
    for (const std::string &name : names)
        CHECK(writeWhole(name, "old " + name.substr(name.size() - 3)).ok());
    HANDLE held = CreateFileW(widePath(names[2].c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(held != INVALID_HANDLE_VALUE);
    OutputSet set;
    for (const std::string &name : names) {
        OutputFile *out;
        CHECK(openOutputIn(set, name.c_str(), false, &out).ok());
        CHECK(closeOutput(*out, std::fputs("new", out->stream) >= 0).ok());
    }
    const Outcome placed = placeOutputs(set);
    CloseHandle(held);
    CHECK(!placed.ok() && placed.status == kCannotWrite && placed.path == names[2]);
    for (const std::string &name : names)
        CHECK(readAll(name) == "old " + name.substr(name.size() - 3));
    for (const std::string &name : names)
        removeFile(name.c_str());
}

// An old temporary file of the same output is removed by the next write,
// unless a run still holds it open (a long write).
void strayRemovedUnlessOpen(const std::string &folder) {
    const std::string path = folder + "\\stray.bin";
    const std::string stray = folder + "\\.stray.bin.quarvo-3"; // one of its eight names
    const std::wstring wideStray = widePath(stray.c_str());
    HANDLE h = CreateFileW(wideStray.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(h != INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER old;
    old.LowPart = now.dwLowDateTime;
    old.HighPart = now.dwHighDateTime;
    old.QuadPart -= 20ull * 60 * 10000000; // twenty minutes ago
    FILETIME then = {old.LowPart, old.HighPart};
    CHECK(SetFileTime(h, nullptr, nullptr, &then));
    CHECK(writeWhole(path, "one").ok());
    CloseHandle(h);
    // Left alone while it was open: not even marked for removal at its close.
    CHECK(GetFileAttributesW(wideStray.c_str()) != INVALID_FILE_ATTRIBUTES);
    CHECK(writeWhole(path, "two").ok());
    CHECK(GetFileAttributesW(wideStray.c_str()) == INVALID_FILE_ATTRIBUTES);
    CHECK(readAll(path) == "two");
    removeFile(path.c_str());
}

// "C:name" is a name in drive C's current folder: the temporary file goes
// beside it there, not into the process's current folder.
void driveRelativeName() {
    wchar_t current[MAX_PATH];
    CHECK(GetFullPathNameW(L"C:quarvo-host-check.bin", MAX_PATH, current, nullptr) > 0);
    CHECK(writeWhole("C:quarvo-host-check.bin", "drive").ok());
    CHECK(readAll("C:quarvo-host-check.bin") == "drive");
    DeleteFileW(current);
}
#endif

} // namespace

int main(int argc, char **argv) {
    textBufferSizes();
#if defined(_WIN32)
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        wchar_t temp[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        char *bytes = utf16ToWtf8(reinterpret_cast<const uint16_t *>(temp), length);
        folder = std::string(bytes) + "quarvo-host-checks-" + std::to_string(GetCurrentProcessId());
        std::free(bytes);
        CHECK(CreateDirectoryW(widePath(folder.c_str()).c_str(), nullptr));
    }
    longPaths(folder);
    readOnlyAttribute(folder);
    sharingViolationPasses(folder);
    heldFilePutsTheSetBack(folder);
    driveRelativeName();
    strayRemovedUnlessOpen(folder);
    if (argc <= 1) {
        for (const std::string &name : {std::string(250, 'n') + ".bin", std::string("read-only.bin"),
                                        std::string("held.bin")})
            removeFile((folder + "\\" + name).c_str());
        RemoveDirectoryW(widePath(folder.c_str()).c_str());
    }
#else
    (void)argc;
    (void)argv;
#endif
    std::printf("%s\n", failures ? "host checks: FAILED" : "host checks: OK");
    return failures ? 1 : 0;
}
