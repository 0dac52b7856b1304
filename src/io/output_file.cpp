#include "io/output_file.h"
#include "io/files.h"
#include "io/output_platform.h"
#include "io/path.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// A byte inside a UTF-8 (or WTF-8) sequence: a cut before it would break a
// character, and on Windows turn the name into another one.
bool continuesACharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

} // namespace

std::string temporaryPrefix(const std::string &target) {
    const size_t start = nameStart(target);
    std::string name = target.substr(start);
    if (name.size() > kLongestWholeName) {
        // The middle goes, the start and the end stay: the files a run names
        // after one stem differ at their end (x.bin, x.map, x.pal, x.h), and
        // other names mostly at one end or the other. Two names alike at
        // both ends would share their temporary names: within a set that is
        // refused (openOutputIn); two runs only wait for each other's free
        // names.
        const size_t keep = (kLongestWholeName - 1) / 2;
        size_t head = keep;
        while (head > 0 && continuesACharacter(name[head]))
            --head;
        size_t tail = name.size() - keep;
        while (tail < name.size() && continuesACharacter(name[tail]))
            ++tail;
        name = name.substr(0, head) + "~" + name.substr(tail);
    }
    return target.substr(0, start) + "." + name + ".quarvo-";
}

// A run tries its own few names, and never reads the folder, so that its
// cost does not grow with the files beside its output.
void removeStrays(const std::string &prefix, OutputFile *const *own, size_t ownCount) {
    for (unsigned k = 0; k < kTemporaryNames; ++k) {
        const std::string name = prefix + char('0' + k);
        bool owned = false;
        for (size_t i = 0; i < ownCount; ++i)
            owned = owned || own[i]->temporary == name || own[i]->kept == name;
        if (!owned)
            removeStray(name);
    }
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

// Strikes the kept old file's temporary name off: the file itself is under
// its own name again (it was linked, or put back), or its replacement is in
// place. An old file that could not be put back stays where it is, never
// removed, and locked until the OutputFile goes: it is the only copy. 0, or
// the system's error when the name could not be removed.
int dropKept(OutputFile &out) {
    int error = 0;
    if (!out.kept.empty()) {
        if (!out.keptStays)
            error = removeName(out.kept);
        forgetTemporary(out.keptSlot);
        out.kept.clear();
    }
    if (!out.keptStays)
        releaseHold(out.keptHold);
    out.keptByRename = false;
    return error;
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
    to.keptStays = from.keptStays;
    to.hadOldFile = from.hadOldFile;
    to.placed = from.placed;
    from.stream = nullptr;
    from.temporary.clear();
    from.kept.clear();
    from.unnamed = from.standardOutput = from.keptStays = false;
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
    releaseHold(out.keptHold); // a kept file that stayed is locked no longer
    out.keptStays = false;
}

std::string outputTarget(const char *path) { return findTarget(path).path; }

namespace {

// Whether two files of a set would share their temporary names: one folder,
// and one name where their names are kept, as the folder tells names apart.
bool shareNames(const OutputFile &a, const OutputFile &b) {
    return sameFile(a.folder, b.folder) && sameEntryName(a.prefix, b.prefix);
}

// openOutput, for a file of set where there is one.
Outcome openIn(const char *path, bool textMode, const OutputRules &rules, OutputFile &out,
               const OutputSet *set) {
    abandonOutput(out);
    out = OutputFile();
    out.path = path;
    const Target target = findTarget(path);
    switch (target.kind) {
    case kReadOnlyFile:
        // The system's own reason: a read-only file system, or permission.
        return failure(kCannotCreate, path, target.error ? target.error : EACCES);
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
    // A set over old files needs two names a file: two files that shared
    // their eight could run out of them, and each would sweep the other's.
    if (set)
        for (const OutputFile &other : set->files)
            if (&other != &out && !other.prefix.empty() && shareNames(other, out)) {
                Outcome refused = failure(kCannotCreate, path, ENAMETOOLONG);
                refused.namesOf = other.path;
                abandonOutput(out);
                return refused;
            }
    const int error = createTemporary(out, target, textMode, rules);
    if (error != 0) { // never a write in place: the old file stays whole
        abandonOutput(out);
        return failure(kCannotCreate, path, error);
    }
    return success();
}

} // namespace

bool temporaryNamesShared(const std::string *paths, size_t count, size_t &first, size_t &second) {
    std::vector<std::string> targets(count), prefixes(count);
    std::vector<FileId> folders(count);
    for (size_t i = 0; i < count; ++i) {
        targets[i] = outputTarget(paths[i].c_str());
        prefixes[i] = temporaryPrefix(targets[i]);
        folders[i] = fileInfo(folderOf(targets[i]).c_str()).id;
        for (size_t j = 0; j < i; ++j)
            // Two names of one file are no two files (findCollision says so).
            if (sameFile(folders[j], folders[i]) && sameEntryName(prefixes[j], prefixes[i]) &&
                !sameEntryName(targets[j].substr(nameStart(targets[j])), targets[i].substr(nameStart(targets[i])))) {
                first = j;
                second = i;
                return true;
            }
    }
    return false;
}

Outcome openOutput(const char *path, bool textMode, const OutputRules &rules, OutputFile &out) {
    return openIn(path, textMode, rules, out, nullptr);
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

// Puts back what the set replaced, last file first: for each file already
// in place its old file (or no file, where there was none); for each one not
// yet in place an old file that was renamed away to keep it. An old file
// that cannot be put back stays where it is kept, since it is the only copy
// left (keptStays), and is added to left.
void putBack(OutputFile *const *files, size_t count, std::vector<LeftFile> &left) {
    const size_t before = left.size();
    for (size_t i = count; i-- > 0;) {
        OutputFile &out = *files[i];
        if (!out.placed && !out.keptByRename)
            continue;
        if (!out.kept.empty()) {
            const int error = replaceFile(out.kept, out.target);
            if (error == 0) {
                forgetTemporary(out.keptSlot);
                out.kept.clear();
            } else {
                out.keptStays = true;
                left.push_back({kNotPutBack, out.path, out.kept, error});
            }
        } else if (!out.hadOldFile) {
            const int error = removeName(out.target);
            if (error != 0)
                left.push_back({kNewKept, out.path, out.target, error});
        }
        out.placed = false;
    }
    std::reverse(left.begin() + static_cast<std::ptrdiff_t>(before), left.end()); // in the set's order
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

    // A folder lock that fails is the run's error, as a file's is: placed
    // without it, the set could meet another run's sweep.
    const FolderLockFailure lockFailure = folderLockFailure(locks);
    Outcome outcome = success();
    if (lockFailure.error != 0)
        for (OutputFile *out : files)
            if (outcome.ok() && sameFile(out->folder, lockFailure.folder))
                outcome = failure(kCannotWrite, out->path, lockFailure.error);

    // Phase 1: each new file named, each old one kept. A failure here has
    // changed nothing that the putting back does not undo. The last file's
    // old one needs no keeping: when its rename fails, it is as it was, and
    // the others are put back (so a run of one file renames and no more).
    for (OutputFile *out : files) {
        if (!outcome.ok())
            break;
        removeStrays(out->prefix, files.data(), files.size());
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
    std::vector<LeftFile> left;
    if (!outcome.ok())
        putBack(files.data(), files.size(), left);
    for (OutputFile *out : files) {
        const std::string kept = out->kept; // dropKept forgets it
        const int error = dropKept(*out);
        if (error != 0)
            left.push_back({kNotRemoved, out->path, kept, error});
        dropTemporary(*out);
        out->placed = false;
    }
    outcome.left = std::move(left);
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
    return openIn(path, textMode, set.rules, **out, &set);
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
