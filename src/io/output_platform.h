// The host's half of io/output_file, one file for each kind of host:
// output_file_posix.cpp and output_file_win32.cpp. output_file.cpp holds
// what they share: the temporary names, the set and its two phases.
// Private to io.
#ifndef QUARVO_IO_OUTPUT_PLATFORM_H
#define QUARVO_IO_OUTPUT_PLATFORM_H

#include "io/output_file.h"

#include <string>
#include <vector>

// What an output path names, and so how it is written.
enum TargetKind {
    kNewFile,      // nothing yet: a temporary file, renamed into place
    kReplaceFile,  // a writable regular file: the same, keeping its permission bits
    kReadOnlyFile, // refused, as opening it for writing would be
    kRefused,      // a name that cannot be written safely: refused with error
    kInPlace,      // a device or a FIFO, written in place; or a name that cannot be written
};

struct Target {
    TargetKind kind = kInPlace;
    std::string path;         // the file to replace: the path, its links followed
    unsigned permissions = 0; // kReplaceFile: its permission bits
    int error = 0;            // kRefused, kReadOnlyFile: the system's reason (0: not known)
};

// What path names. A file that is replaced by another while it is looked at
// is looked at again.
Target findTarget(const char *path);

// Makes the temporary file of out beside target for writing, with the
// permission bits a new file gets or, for kReplaceFile, those of the target:
// without a name where the host can (out.unnamed) and the rules do not ask
// for a named one, else under the first free one of the temporary names,
// entered in the list a signal removes. Sets out.stream and, on POSIX,
// out.hold, a second descriptor that keeps it locked. Returns 0, or the
// system's error: a permission bit that cannot be set or a lock that cannot
// be taken is one.
int createTemporary(OutputFile &out, const Target &target, bool textMode, const OutputRules &rules);

// Gives an unnamed temporary file a temporary name (out.temporary); 0, or
// the system's error.
int nameTemporary(OutputFile &out);

// Keeps the old file at out.target under a free temporary name (out.kept):
// a second link to it where the file system has them, else the file itself
// renamed (out.keptByRename); on POSIX locked (out.keptHold), and entered in
// the list a signal removes. Sets out.hadOldFile. 0, or the system's error;
// out.kept is set as soon as the name is taken, so that a failure after that
// is undone with the rest of the set.
int keepOldFile(OutputFile &out);

// Renames from over to; 0, or the system's error.
int replaceFile(const std::string &from, const std::string &to);

// Removes a name; 0, or the system's error.
int removeName(const std::string &name);

// Whether a temporary name beside a target belongs to no running process
// and may be removed: a stray of a run killed outright. Removes it if so.
// Called only while the folder is locked, when no other run of this kind
// is making or placing a file there.
void removeStray(const std::string &name);

// Removes the strays among the temporary names beside a target, but for the
// names the run's own files own hold (their temporary files and kept old
// files): a run never takes a name of its own for a stray, whether or not
// its lock on it holds. (output_file.cpp)
void removeStrays(const std::string &prefix, OutputFile *const *own, size_t ownCount);

// Closes the descriptor that keeps a temporary file locked.
void releaseHold(intptr_t &hold);

// The folders of a set, locked while it is put in place, so that two runs
// never put their files in the same folder at once.
struct FolderLocks;
FolderLocks *lockFolders(const FileId *folders, size_t count, const std::string *paths);
// The folders lockFolders takes, in the order it takes them: each known
// folder once, by file id, so that two runs whose sets span the same folders
// never wait for each other both ways. A folder whose id is not known is
// left out (its set is placed without its lock): two names of it could not
// be told apart, and a run would wait on its own lock. (output_file.cpp)
std::vector<size_t> foldersToLock(const FileId *folders, size_t count);
void unlockFolders(FolderLocks *locks);
// A folder that could be opened but not locked (a file system whose locks
// fail, ENOLCK): its id and the system's error, 0 when every folder was
// locked. A folder that cannot be opened to be locked is placed without its
// lock, as before: there is nothing to hold.
struct FolderLockFailure {
    FileId folder;
    int error = 0;
};
FolderLockFailure folderLockFailure(const FolderLocks *locks);

// The list of temporary names a signal removes (io/signal_names.h holds
// it). While a file is made and entered, or put in place and struck off,
// the signals wait, so that the handler never misses a file of this run nor
// meets a name that is no longer its own. Holding nests.
void holdSignals();
void releaseSignals();
int registerTemporary(const std::string &name); // its slot, or -1 when it cannot be entered
void forgetTemporary(int &slot);

#endif
