#include "io/output_file.h"
#include "io/files.h"
#include "io/output_platform.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Six letters or digits that make a temporary name unlikely to be taken;
// creating it exclusively makes sure it is not.
std::string randomSuffix() {
    static uint64_t state = 0;
    if (state == 0) {
        state = static_cast<uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15ull ^
                reinterpret_cast<uintptr_t>(&state) ^ static_cast<uint64_t>(std::clock());
#if defined(_WIN32)
        state ^= static_cast<uint64_t>(GetCurrentProcessId()) << 32;
#else
        state ^= static_cast<uint64_t>(getpid()) << 32;
#endif
    }
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        state ^= state << 13; // xorshift64
        state ^= state >> 7;
        state ^= state << 17;
        suffix += letters[state % 62];
    }
    return suffix;
}

// ".NAME.quarvo-" beside target; a very long name is shortened, so that the
// temporary name still fits the system's limit of 255 bytes.
std::string temporaryPrefix(const std::string &target) {
    const size_t start = nameStart(target);
    std::string name = target.substr(start);
    if (name.size() > 200)
        name.resize(200);
    return target.substr(0, start) + "." + name + ".quarvo-";
}

// Removes the temporary file and strikes it off the signal handler's list.
void dropTemporary(OutputFile &out) {
    if (out.temporary.empty())
        return;
    holdSignals();
    removeFile(out.temporary.c_str());
    forgetTemporary(out.slot);
    releaseSignals();
    out.slot = -1;
    out.temporary.clear();
    releaseHold(out.hold);
    out.hold = -1;
}

} // namespace

OutputFile::OutputFile(OutputFile &&other) noexcept
    : stream(other.stream), path(other.path), target(std::move(other.target)),
      temporary(std::move(other.temporary)), slot(other.slot), hold(other.hold) {
    other.stream = nullptr;
    other.temporary.clear();
    other.slot = other.hold = -1;
}

OutputFile &OutputFile::operator=(OutputFile &&other) noexcept {
    if (this != &other) {
        abandonOutput(*this);
        stream = other.stream;
        path = other.path;
        target = std::move(other.target);
        temporary = std::move(other.temporary);
        slot = other.slot;
        hold = other.hold;
        other.stream = nullptr;
        other.temporary.clear();
        other.slot = other.hold = -1;
    }
    return *this;
}

OutputFile::~OutputFile() { abandonOutput(*this); }

void abandonOutput(OutputFile &out) {
    if (out.stream) {
        std::fclose(out.stream);
        out.stream = nullptr;
    }
    dropTemporary(out);
}

std::string outputTarget(const char *path) { return findTarget(path).path; }

Outcome openOutput(const char *path, bool textMode, OutputFile &out) {
    abandonOutput(out);
    out.path = path;
    const Target target = findTarget(path);
    switch (target.kind) {
    case kReadOnlyFile:
        return failure(kCannotCreate, path, EACCES);
    case kRefused:
        return failure(kCannotCreate, path, EPERM);
    case kInPlace:
        // A device or a FIFO has no content to lose; anything else that
        // cannot be opened for writing (a folder, a broken link chain) is
        // refused here.
        out.stream = openFile(path, textMode ? "w" : "wb");
        return out.stream ? success() : failure(kCannotCreate, path, errno);
    case kNewFile:
    case kReplaceFile:
        break;
    }
    const std::string prefix = temporaryPrefix(target.path);
    removeStrays(prefix);
    int error = EEXIST;
    std::string name;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        name = prefix + randomSuffix();
        holdSignals();
        error = createTemporary(name, textMode, target, out);
        if (error == 0) {
            out.temporary = name;
            out.slot = registerTemporary(name);
        }
        releaseSignals();
    }
    if (error != 0) // never a write in place: the old file stays whole
        return failure(kCannotCreate, path, error);
    out.target = target.path;
    return success();
}

Outcome closeOutput(OutputFile &out, bool written) {
    if (!out.stream)
        return failure(kCannotWrite, out.path);
    // A write that failed has just left its reason in errno; else the flush
    // may give one.
    int error = written ? 0 : errno;
    bool ok = written;
    if (written) {
        errno = 0;
        ok = std::fflush(out.stream) == 0 && !std::ferror(out.stream);
        error = errno;
    }
    ok = std::fclose(out.stream) == 0 && ok;
    if (!ok && error == 0)
        error = errno;
    out.stream = nullptr;
    if (ok)
        return success();
    dropTemporary(out);
    return failure(kCannotWrite, out.path, error);
}

Outcome placeOutputs(OutputFile *files, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        OutputFile &out = files[i];
        if (out.temporary.empty())
            continue; // written in place
        holdSignals();
        const int error = replaceFile(out.temporary, out.target);
        if (error == 0) {
            forgetTemporary(out.slot);
            out.slot = -1;
            out.temporary.clear();
        }
        releaseSignals();
        releaseHold(out.hold);
        out.hold = -1;
        if (error != 0) {
            for (size_t k = i; k < count; ++k)
                abandonOutput(files[k]);
            return failure(kCannotWrite, out.path, error);
        }
    }
    return success();
}

Outcome commitOutput(OutputFile &out, bool written) {
    const Outcome closed = closeOutput(out, written);
    return closed.ok() ? placeOutputs(&out, 1) : closed;
}

Outcome openOutputIn(OutputSet &set, const char *path, bool textMode, OutputFile **out) {
    if (set.count == kMostOutputs)
        return failure(kCannotCreate, path);
    OutputFile &file = set.files[set.count++];
    *out = &file;
    return openOutput(path, textMode, file);
}

Outcome placeOutputs(OutputSet &set) { return placeOutputs(set.files, set.count); }
