#include "io/output_file.h"
#include "io/files.h"
#include "io/output_platform.h"
#include "io/path.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string temporaryPrefix(const std::string &target) {
    // A very long name is shortened, so that the temporary name still fits
    // the system's limit of 255 bytes. Two names that share their first
    // 200 bytes share the eight names too, which only makes them wait for
    // each other's free names.
    const size_t start = nameStart(target);
    std::string name = target.substr(start);
    if (name.size() > 200)
        name.resize(200);
    return target.substr(0, start) + "." + name + ".quarvo-";
}

bool namedTemporariesForced() {
    const char *setting = std::getenv("QUARVO_TEST_NAMED_TEMPORARIES");
    return setting && std::strcmp(setting, "1") == 0;
}

// A run tries its own few names, and never reads the folder, so that its
// cost does not grow with the files beside its output.
void removeStrays(const std::string &prefix) {
    for (unsigned k = 0; k < kTemporaryNames; ++k)
        removeStray(prefix + char('0' + k));
}

namespace {

// Removes the temporary file and strikes it off the signal handler's list.
void dropTemporary(OutputFile &out) {
    if (!out.temporary.empty()) {
        holdSignals();
        removeName(out.temporary);
        forgetTemporary(out.slot);
        releaseSignals();
        out.temporary.clear();
    }
    releaseHold(out.hold); // an unnamed file goes with its last descriptor
    out.unnamed = false;
}

// Strikes the kept old file's name off: the file itself stays under its
// own name.
void dropKept(OutputFile &out) {
    releaseHold(out.keptHold);
    if (!out.kept.empty()) {
        removeName(out.kept);
        forgetTemporary(out.keptSlot);
        out.kept.clear();
    }
    out.keptByRename = false;
}

void moveFrom(OutputFile &to, OutputFile &from) {
    to.stream = from.stream;
    to.path = from.path;
    to.target = std::move(from.target);
    to.prefix = std::move(from.prefix);
    to.folder = from.folder;
    to.temporary = std::move(from.temporary);
    to.unnamed = from.unnamed;
    to.standardOutput = from.standardOutput;
    to.slot = from.slot;
    to.hold = from.hold;
    to.kept = std::move(from.kept);
    to.keptSlot = from.keptSlot;
    to.keptHold = from.keptHold;
    to.keptByRename = from.keptByRename;
    to.hadOldFile = from.hadOldFile;
    to.placed = from.placed;
    from.stream = nullptr;
    from.temporary.clear();
    from.kept.clear();
    from.unnamed = from.standardOutput = false;
    from.slot = from.hold = from.keptSlot = from.keptHold = -1;
}

} // namespace

OutputFile::OutputFile(OutputFile &&other) noexcept { moveFrom(*this, other); }

OutputFile &OutputFile::operator=(OutputFile &&other) noexcept {
    if (this != &other) {
        abandonOutput(*this);
        moveFrom(*this, other);
    }
    return *this;
}

OutputFile::~OutputFile() { abandonOutput(*this); }

void abandonOutput(OutputFile &out) {
    if (out.stream) {
        if (out.standardOutput)
            std::fflush(out.stream);
        else
            std::fclose(out.stream);
        out.stream = nullptr;
    }
    dropTemporary(out);
    dropKept(out);
}

std::string outputTarget(const char *path) { return findTarget(path).path; }

Outcome openOutput(const char *path, bool textMode, OutputFile &out) {
    abandonOutput(out);
    out = OutputFile();
    out.path = path;
    const Target target = findTarget(path);
    switch (target.kind) {
    case kReadOnlyFile:
        return failure(kCannotCreate, path, EACCES);
    case kRefused:
        return failure(kCannotCreate, path, target.error ? target.error : EPERM);
    case kInPlace:
        // A device or a FIFO has no content to lose; anything else that
        // cannot be opened for writing (a folder, a broken link chain) is
        // refused here.
        errno = 0;
        out.stream = openFile(path, textMode ? "w" : "wb");
        return out.stream ? success() : failure(kCannotCreate, path, errno);
    case kNewFile:
    case kReplaceFile:
        break;
    }
    out.target = target.path;
    out.prefix = temporaryPrefix(target.path);
    out.folder = fileInfo(folderOf(target.path).c_str()).id;
    const int error = createTemporary(out, target, textMode);
    if (error != 0) { // never a write in place: the old file stays whole
        abandonOutput(out);
        return failure(kCannotCreate, path, error);
    }
    return success();
}

Outcome openStandardOutput(const char *name, bool textMode, OutputFile &out) {
    abandonOutput(out);
    out = OutputFile();
    out.path = name;
    out.stream = stdout;
    out.standardOutput = true;
    setStreamMode(stdout, textMode);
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
    if (!out.standardOutput)
        ok = std::fclose(out.stream) == 0 && ok;
    if (!ok && error == 0)
        error = errno;
    out.stream = nullptr;
    if (ok)
        return success();
    dropTemporary(out);
    return failure(kCannotWrite, out.path, error);
}

std::vector<size_t> foldersToLock(const FileId *folders, size_t count) {
    std::vector<size_t> order;
    for (size_t i = 0; i < count; ++i)
        if (folders[i].known)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [folders](size_t a, size_t b) {
        return folders[a].device != folders[b].device ? folders[a].device < folders[b].device
                                                      : folders[a].file < folders[b].file;
    });
    std::vector<size_t> distinct;
    for (const size_t i : order)
        if (distinct.empty() || !sameFile(folders[i], folders[distinct.back()]))
            distinct.push_back(i);
    return distinct;
}

namespace {

// Puts back what the set replaced: for each file already in place its old
// file (or no file, where there was none); for each one not yet in place an
// old file that was renamed away to keep it.
void putBack(OutputFile **files, size_t count) {
    for (size_t i = count; i-- > 0;) {
        OutputFile &out = *files[i];
        if (out.placed || out.keptByRename) {
            if (!out.kept.empty()) {
                if (replaceFile(out.kept, out.target) == 0) {
                    forgetTemporary(out.keptSlot);
                    out.kept.clear();
                }
            } else if (!out.hadOldFile) {
                removeName(out.target);
            }
            out.placed = false;
        }
    }
}

Outcome placeFiles(OutputFile *const *all, size_t total) {
    // Only the files with a temporary file take part: a device or standard
    // output was written in place.
    std::vector<OutputFile *> files;
    for (size_t i = 0; i < total; ++i)
        if (all[i]->unnamed || !all[i]->temporary.empty())
            files.push_back(all[i]);
    if (files.empty())
        return success();

    std::vector<FileId> folders;
    std::vector<std::string> folderPaths;
    for (OutputFile *out : files) {
        folders.push_back(out->folder);
        folderPaths.push_back(folderOf(out->target));
    }
    FolderLocks *locks = lockFolders(folders.data(), folders.size(), folderPaths.data());
    holdSignals();

    // Phase 1: each new file named, each old one kept. A failure here has
    // changed nothing. The last file's old one needs no keeping: when its
    // rename fails, it is as it was, and the others are put back (so a run
    // of one file renames and no more).
    Outcome outcome = success();
    for (OutputFile *out : files) {
        removeStrays(out->prefix);
        int error = out->unnamed ? nameTemporary(*out) : 0;
        if (error == 0 && out != files.back())
            error = keepOldFile(*out);
        if (error != 0) {
            outcome = failure(kCannotWrite, out->path, error);
            break;
        }
    }
    // Phase 2: the new files renamed into place.
    if (outcome.ok()) {
        for (OutputFile *out : files) {
            const int error = replaceFile(out->temporary, out->target);
            if (error != 0) {
                outcome = failure(kCannotWrite, out->path, error);
                break;
            }
            out->placed = true;
            forgetTemporary(out->slot);
            out->temporary.clear();
        }
    }
    if (!outcome.ok())
        putBack(files.data(), files.size());
    for (OutputFile *out : files) {
        dropKept(*out);
        dropTemporary(*out);
        out->placed = false;
    }
    releaseSignals();
    unlockFolders(locks);
    return outcome;
}

} // namespace

Outcome commitOutput(OutputFile &out, bool written) {
    const Outcome closed = closeOutput(out, written);
    if (!closed.ok())
        return closed;
    OutputFile *one = &out;
    return placeFiles(&one, 1);
}

Outcome openOutputIn(OutputSet &set, const char *path, bool textMode, OutputFile **out) {
    set.files.emplace_back();
    *out = &set.files.back();
    return openOutput(path, textMode, **out);
}

Outcome openStandardOutputIn(OutputSet &set, const char *name, bool textMode, OutputFile **out) {
    set.files.emplace_back();
    *out = &set.files.back();
    return openStandardOutput(name, textMode, **out);
}

Outcome placeOutputs(OutputSet &set) {
    std::vector<OutputFile *> files;
    for (OutputFile &out : set.files)
        files.push_back(&out);
    return placeFiles(files.data(), files.size());
}
