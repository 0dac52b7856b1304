// File and memory handling: the input load, the safe output file, image
// buffers, and the path conversions of the Windows build.
#include "io/buffer.h"
#include "io/input.h"
#include "io/output_file.h"
#include "io/output_platform.h"
#include "io/wide.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// --- Paths as WTF-8 and UTF-16 ---

std::vector<uint16_t> toUtf16(const std::string &bytes) {
    size_t count = 0;
    uint16_t *units = wtf8ToUtf16(bytes.data(), bytes.size(), &count);
    std::vector<uint16_t> result(units, units + count);
    EXPECT_EQ(units[count], 0) << "terminated";
    std::free(units);
    return result;
}

std::string toWtf8(const std::vector<uint16_t> &units) {
    char *bytes = utf16ToWtf8(units.data(), units.size());
    std::string result(bytes);
    std::free(bytes);
    return result;
}

// Every name Windows can hold makes the round trip, lone surrogates
// included; valid UTF-16 is plain UTF-8.
TEST(WidePaths, RoundTrip) {
    struct Case {
        std::vector<uint16_t> units;
        std::string bytes;
    } cases[] = {
        {{'a', '.', 'r', 'a', 'w'}, "a.raw"},
        {{0x00E9, '.', 'r', 'a', 'w'}, "\xC3\xA9.raw"},                         // é
        {{0x65E5, 0x672C, '.', 'r', 'a', 'w'}, "\xE6\x97\xA5\xE6\x9C\xAC.raw"}, // 日本
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},                                 // U+1F600, a pair
        {{0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF}, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {{0xD800}, "\xED\xA0\x80"},                     // a lone high surrogate
        {{'x', 0xDC00, 'y'}, "x\xED\xB0\x80y"},         // a lone low surrogate
        {{0xDC00, 0xD800}, "\xED\xB0\x80\xED\xA0\x80"}, // the wrong order is no pair
        {{}, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(toWtf8(c.units), c.bytes) << c.bytes;
        EXPECT_EQ(toUtf16(c.bytes), c.units) << c.bytes;
    }
}

TEST(WidePaths, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::vector<uint16_t> units;
    } cases[] = {
        {"\xFF", {0xFFFD}},
        {"a\x80z", {'a', 0xFFFD, 'z'}},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},                         // overlong
        {"\xE6\x97", {0xFFFD, 0xFFFD}},                         // cut short
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}}, // past U+10FFFF
    };
    for (const Case &c : cases)
        EXPECT_EQ(toUtf16(c.bytes), c.units);
}

// --- Image buffers ---

TEST(ImageBuffer, SmallAndLargeBuffersHoldTheirBytes) {
    for (size_t bytes : {size_t(0), size_t(1), size_t(4096 - 64), size_t(4096), size_t(100000),
                         size_t(8) << 20, (size_t(8) << 20) + 12345}) {
        Buffer buffer = allocateBuffer(bytes);
        ASSERT_NE(buffer.data, nullptr) << bytes;
        EXPECT_EQ(buffer.size, bytes);
        const size_t used = bytes ? bytes : 1;
        std::memset(buffer.data, 0xA5, used);
        EXPECT_EQ(buffer.bytes()[used - 1], 0xA5);
        // A move hands the memory over whole; the moved-from buffer is empty.
        Buffer moved(std::move(buffer));
        EXPECT_EQ(buffer.data, nullptr);
        EXPECT_EQ(moved.bytes()[used - 1], 0xA5);
        buffer = std::move(moved);
        EXPECT_EQ(buffer.bytes()[0], 0xA5);
    }
}

// A block from malloc (the PNG decoder's pixels) is taken over as it is, its
// bytes where they were, and freed with the buffer (the sanitized run's
// LeakSanitizer sees one that is not); a failed malloc's null is an empty
// buffer, not one that claims the bytes asked for.
TEST(ImageBuffer, AdoptedMallocBlockIsTakenOverWhole) {
    auto *block = static_cast<unsigned char *>(std::malloc(10));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "0123456789", 10);
    Buffer adopted = adoptMallocBlock(block, 10);
    EXPECT_EQ(adopted.data, static_cast<void *>(block));
    EXPECT_EQ(adopted.size, 10u);
    EXPECT_EQ(std::memcmp(adopted.data, "0123456789", 10), 0);
    const Buffer none = adoptMallocBlock(nullptr, 10);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.size, 0u);
}

// Buffers alive at once never share memory, whatever was released before
// them: each keeps what was written into it, whole. Written for the
// allocator's cache of the last small buffer released, kept for the next
// one that fits (taken out since: it bought nothing once a raw image was
// converted in its own buffer), where a fault hands one block to two live
// buffers; it guards the same for any reuse of released memory the
// allocator takes up again, and the mappings' sizes at the edges of the
// small and large kinds (8 MiB).
TEST(ImageBuffer, BuffersAliveAtOnceAreApart) {
    const size_t sizes[] = {217088, 131072, 143360, 300000, 4096, 1, (size_t(8) << 20) + 1};
    for (size_t first : sizes) {
        for (size_t second : sizes) {
            Buffer released = allocateBuffer(first);
            ASSERT_NE(released.data, nullptr);
            std::memset(released.data, 0x11, first);
            released = Buffer(); // gone: its memory may serve the next ones
            Buffer a = allocateBuffer(second);
            Buffer b = allocateBuffer(first);
            ASSERT_NE(a.data, nullptr);
            ASSERT_NE(b.data, nullptr);
            std::memset(a.data, 0xAA, second);
            std::memset(b.data, 0xBB, first);
            const std::vector<unsigned char> wantA(second, 0xAA), wantB(first, 0xBB);
            EXPECT_EQ(std::memcmp(a.data, wantA.data(), second), 0) << first << ", " << second;
            EXPECT_EQ(std::memcmp(b.data, wantB.data(), first), 0) << first << ", " << second;
        }
    }
}

// --- The input load ---

class Input : public testing::Test {
  protected:
    TempDir dir;
    std::string path(const std::string &name) const { return dir / name; }
};

TEST_F(Input, RegularFileIsReadWhole) {
    writeFile(path("in.raw"), std::string("\x01\x02\x03\x04\x05", 5));
    InputFile in;
    ASSERT_TRUE(openInput(path("in.raw").c_str(), in).ok());
    EXPECT_EQ(in.size, 5u);
    LoadedFile file;
    ASSERT_TRUE(readInput(in, file).ok());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(file.bytes()), file.size),
              std::string("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(in.stream, nullptr) << "closed";

    // The file it was loaded from, by any name, is known as the input.
    ASSERT_EQ(link(path("in.raw").c_str(), path("hard.raw").c_str()), 0);
    ASSERT_EQ(symlink("in.raw", path("soft.raw").c_str()), 0);
    writeFile(path("other.raw"), "x");
    EXPECT_TRUE(isInputFile(file.id, path("in.raw").c_str()));
    EXPECT_TRUE(isInputFile(file.id, path("hard.raw").c_str()));
    EXPECT_TRUE(isInputFile(file.id, path("soft.raw").c_str()));
    EXPECT_TRUE(isInputFile(file.id, (dir.path + "/./in.raw").c_str()));
    EXPECT_FALSE(isInputFile(file.id, path("other.raw").c_str()));
    EXPECT_FALSE(isInputFile(file.id, path("missing.raw").c_str()));
}

// What is not a regular file is refused at once, without waiting: a FIFO
// with no writer, a socket, a device.
TEST_F(Input, WhatCannotBeLoaded) {
    writeFile(path("empty.raw"), "");
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string sockPath = path("sock");
    ASSERT_LT(sockPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, sockPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    writeFile(path("huge.raw"), "");
    ASSERT_EQ(truncate(path("huge.raw").c_str(), int64_t(1) << 32), 0);
    struct Case {
        std::string path;
        Status result;
    } cases[] = {
        {path("missing.raw"), kCannotOpen},
        {path("folder"), kCannotOpen},
        {path("empty.raw"), kNotValid},
        {path("fifo"), kNotValid},
        {sockPath, kNotValid},
        {"/dev/zero", kNotValid},
        {"/dev/null", kNotValid},
        {path("huge.raw"), kNotValid},
    };
    for (const Case &c : cases) {
        InputFile in;
        const Outcome outcome = openInput(c.path.c_str(), in);
        EXPECT_EQ(outcome.status, c.result) << c.path;
        EXPECT_EQ(std::string(outcome.path), c.path);
        EXPECT_EQ(in.stream, nullptr) << c.path;
    }
    close(sock);
}

// --- The output file ---

bool writeOutput(const std::string &path, const std::string &bytes, bool succeed,
                 const OutputRules &rules = OutputRules()) {
    OutputFile out;
    if (!openOutput(path.c_str(), false, rules, out).ok())
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), out.stream);
    return commitOutput(out, succeed).ok();
}

// Whether the process holds open a file without a name in folder (Linux
// shows it in /proc as "FOLDER/#INODE (deleted)").
bool holdsUnnamedFileIn(const std::string &folder) {
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real))
        return false;
    const std::string unnamed = std::string(real) + "/#";
    bool found = false;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(fds)) {
            char link[PATH_MAX];
            const ssize_t n =
                readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), link, sizeof link);
            found = found || (n > 0 && std::string(link, static_cast<size_t>(n))
                                               .compare(0, unnamed.size(), unnamed) == 0);
        }
        closedir(fds);
    }
    return found;
}

// Until it is committed the new content is in a temporary file beside the
// output, without a name (Linux) or under one of the eight temporary names;
// a failure removes it and leaves the old output as it was.
TEST(OutputFile, ReplacesOnlyWhenWhole) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        OutputRules rules;
        rules.namedTemporaries = named;
        TempDir dir;
        const std::string out = dir / "out.bin";
        writeFile(out, "old");
        OutputFile file;
        ASSERT_TRUE(openOutput(out.c_str(), false, rules, file).ok());
        std::fputs("new", file.stream);
        std::fflush(file.stream);
        EXPECT_EQ(readFile(out), "old") << "replaced before it was committed";
        const std::vector<std::string> pending = temporaryOutputs(dir.path);
        if (named) {
            ASSERT_EQ(pending.size(), 1u);
            EXPECT_EQ(pending[0], ".out.bin.quarvo-0");
        } else {
            EXPECT_TRUE(pending.empty()) << "a name while it is written: " << pending[0];
            EXPECT_TRUE(holdsUnnamedFileIn(dir.path));
        }
        ASSERT_TRUE(commitOutput(file, true).ok());
        EXPECT_EQ(readFile(out), "new");
        EXPECT_TRUE(temporaryOutputs(dir.path).empty());
        EXPECT_FALSE(holdsUnnamedFileIn(dir.path));

        EXPECT_FALSE(writeOutput(out, "newer", false, rules));
        EXPECT_EQ(readFile(out), "new");
        EXPECT_TRUE(temporaryOutputs(dir.path).empty());

        // An output that is never committed is abandoned when it goes.
        {
            OutputFile dropped;
            ASSERT_TRUE(openOutput(out.c_str(), false, rules, dropped).ok());
            std::fputs("lost", dropped.stream);
            EXPECT_EQ(temporaryOutputs(dir.path).size(), named ? 1u : 0u);
        }
        EXPECT_EQ(readFile(out), "new");
        EXPECT_TRUE(temporaryOutputs(dir.path).empty());
        EXPECT_FALSE(holdsUnnamedFileIn(dir.path));
    }
}

TEST(OutputFile, KeepsPermissionBitsAndFollowsLinks) {
    TempDir dir;
    const std::string out = dir / "out.bin";
    writeFile(out, "old");
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    ASSERT_TRUE(writeOutput(out, "new", true));
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A relative link to a file in another folder: that file is replaced,
    // the link stays a link.
    ASSERT_EQ(mkdir((dir / "art").c_str(), 0755), 0);
    writeFile(dir / "art/real.bin", "old");
    ASSERT_EQ(symlink("art/real.bin", (dir / "link.bin").c_str()), 0);
    ASSERT_TRUE(writeOutput(dir / "link.bin", "new", true));
    EXPECT_EQ(readFile(dir / "art/real.bin"), "new");
    ASSERT_EQ(lstat((dir / "link.bin").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // A link to a name that does not exist yet creates that file.
    ASSERT_EQ(symlink("art/later.bin", (dir / "dangling.bin").c_str()), 0);
    ASSERT_TRUE(writeOutput(dir / "dangling.bin", "made", true));
    EXPECT_EQ(readFile(dir / "art/later.bin"), "made");
    ASSERT_EQ(lstat((dir / "dangling.bin").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A name whose temporary names fit the system's 255 bytes is kept whole; a
// longer one keeps its first and last bytes, cut where a character begins,
// so that the files a run names after one stem (x.bin, x.map, ...) keep
// temporary names of their own.
bool validUtf8(const std::string &bytes) {
    size_t count = 0;
    uint16_t *units = wtf8ToUtf16(bytes.data(), bytes.size(), &count);
    bool valid = true;
    for (size_t i = 0; i < count; ++i)
        valid = valid && units[i] != 0xFFFD;
    std::free(units);
    return valid;
}

TEST(OutputFile, TemporaryNames) {
    EXPECT_EQ(temporaryPrefix("dir/out.bin"), "dir/.out.bin.quarvo-");
    EXPECT_EQ(temporaryPrefix("out.bin"), ".out.bin.quarvo-");
    const std::string wide = "\xE6\x97\xA5"; // 日, three bytes
    std::string manyWide;
    for (int i = 0; i < 82; ++i)
        manyWide += wide;
    // The stems of a set's files: the set's names from 190 to 255 bytes.
    const std::string stems[] = {
        std::string(190, 's'), std::string(241, 's'), std::string(242, 's'), std::string(251, 's'),
        "a" + manyWide,        manyWide + "z",        std::string(121, 'h') + manyWide,
    };
    for (const std::string &stem : stems) {
        std::vector<std::string> names;
        for (const char *extension : {".bin", ".map", ".pal", ".h", ".png", "_b.bin"}) {
            const std::string name = stem + extension;
            if (name.size() > 255)
                continue;
            const std::string prefix = temporaryPrefix("d/" + name);
            const std::string kept = prefix.substr(3, prefix.size() - 3 - 8);
            SCOPED_TRACE(std::to_string(name.size()) + " bytes: " + kept);
            EXPECT_EQ(prefix.compare(0, 3, "d/."), 0);
            EXPECT_EQ(prefix.compare(prefix.size() - 8, 8, ".quarvo-"), 0);
            EXPECT_LE(prefix.size() - 2 + 1, 255u) << "the name with its digit fits";
            EXPECT_LE(kept.size(), 245u);
            if (name.size() <= 245) {
                EXPECT_EQ(kept, name);
            } else {
                const size_t cut = kept.find('~');
                ASSERT_NE(cut, std::string::npos);
                EXPECT_EQ(name.compare(0, cut, kept, 0, cut), 0) << "its start";
                const size_t tail = kept.size() - cut - 1;
                EXPECT_EQ(name.compare(name.size() - tail, tail, kept, cut + 1, tail), 0) << "its end";
                EXPECT_GE(cut, 120u);
                EXPECT_GE(tail, 120u);
                EXPECT_TRUE(validUtf8(kept)) << "cut where a character begins";
            }
            for (const std::string &other : names)
                EXPECT_NE(other, prefix) << "two files of the set share their names";
            names.push_back(prefix);
        }
    }
}

// Two files of one set whose temporary names would be the same (long names
// alike at both ends, in one folder, however it is spelt) cannot be placed
// together: the second is refused when it is opened, naming the first, and
// nothing is left of it.
TEST(OutputFile, SetRefusesFilesThatWouldShareTheirNames) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    const std::string start(123, 'a'), end(123, 'z'); // 247 bytes with the byte between
    const std::string first = dir / ("d/" + start + "1" + end), second = dir / ("d/./" + start + "2" + end),
                      apart = dir / ("d/" + start + "3" + std::string(123, 'y')),
                      elsewhere = dir / ("e/" + start + "2" + end);
    ASSERT_EQ(mkdir((dir / "e").c_str(), 0755), 0);
    for (const bool named : {false, true}) {
        OutputSet set;
        set.rules.namedTemporaries = named;
        OutputFile *out;
        ASSERT_TRUE(openOutputIn(set, first.c_str(), false, &out).ok());
        ASSERT_TRUE(closeOutput(*out, std::fputs("1", out->stream) >= 0).ok());
        const Outcome refused = openOutputIn(set, second.c_str(), false, &out);
        EXPECT_EQ(refused.status, kCannotCreate);
        EXPECT_EQ(refused.error, ENAMETOOLONG);
        EXPECT_EQ(std::string(refused.path), second);
        ASSERT_NE(refused.namesOf, nullptr);
        EXPECT_EQ(std::string(refused.namesOf), first);
        EXPECT_EQ(out->stream, nullptr);
        EXPECT_EQ(temporaryOutputs(dir / "d").size(), named ? 1u : 0u) << "only the first file's";
        ASSERT_TRUE(openOutputIn(set, apart.c_str(), false, &out).ok()) << "a name apart at its end";
        ASSERT_TRUE(closeOutput(*out, std::fputs("3", out->stream) >= 0).ok());
        ASSERT_TRUE(openOutputIn(set, elsewhere.c_str(), false, &out).ok()) << "the same name in another folder";
        ASSERT_TRUE(closeOutput(*out, std::fputs("4", out->stream) >= 0).ok());
    }
    EXPECT_TRUE(temporaryOutputs(dir / "d").empty());
    EXPECT_FALSE(fileExists(first));
}

// A run never takes a name of its own for a stray, even one that its lock
// no longer holds: the sweep passes over the names the run's files hold.
TEST(OutputFile, SweepPassesOverTheRunsOwnNames) {
    TempDir dir;
    const std::string path = dir / "out.bin";
    OutputRules rules;
    rules.namedTemporaries = true;
    OutputFile out;
    ASSERT_TRUE(openOutput(path.c_str(), false, rules, out).ok());
    ASSERT_TRUE(closeOutput(out, std::fputs("new", out.stream) >= 0).ok());
    ASSERT_EQ(out.temporary, dir / ".out.bin.quarvo-0");
    releaseHold(out.hold); // its lock gone
    OutputFile *own = &out;
    removeStrays(out.prefix, &own, 1);
    EXPECT_EQ(readFile(out.temporary), "new") << "swept as a stray";
    removeStrays(out.prefix, nullptr, 0);
    EXPECT_FALSE(fileExists(out.temporary)) << "an unlocked file with bytes in it is a stray";
}

// A very long file name still gets a temporary name within the system's
// limit of 255 bytes.
TEST(OutputFile, LongestFileName) {
    TempDir dir;
    const std::string out = dir / std::string(255, 'n');
    writeFile(out, "old");
    ASSERT_TRUE(writeOutput(out, "new", true));
    EXPECT_EQ(readFile(out), "new");
    EXPECT_TRUE(temporaryOutputs(dir.path).empty());
}

} // namespace
