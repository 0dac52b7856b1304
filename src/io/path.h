// Paths as the tools take them apart: where a file's name starts, its
// folder, its extension, and when two names are one file. One rule for every
// room: the art tool derives its file names and its #include text with the
// same functions that the safe output uses to find the folder of a file.
#ifndef QUARVO_IO_PATH_H
#define QUARVO_IO_PATH_H

#include "io/files.h"

#include <cstddef>
#include <string>

// Where the name of a file starts in path: after the last '/' (on Windows
// also '\\', or after a drive's "C:" when there is no separator).
size_t nameStart(const std::string &path);

// The folder of path as a path of its own: "." for a bare name.
std::string folderOf(const std::string &path);

// path with the extension of its file name (from its last dot, not a
// leading one) replaced by extension, or extension added.
std::string withExtension(const std::string &path, const char *extension);

// The file name of path without its extension.
std::string stemOf(const std::string &path);

// Whether the file names that two paths end in are one name, as the host's
// file system compares names (on Windows without regard to case, by the
// system's own table, after the trailing dots and spaces that Windows drops;
// a \\?\ path as it is given). For two paths in the same folder: each
// host's half (files_posix.cpp, files_win32.cpp) has its own rule.
bool sameEntryName(const std::string &a, const std::string &b);

// Where an output lands: the folder (as a file id, so that two spellings of
// one folder are one), the name in it with links followed, and the file's
// id when it exists.
struct Landing {
    FileId folder;
    std::string name;
    std::string full; // the path, links followed
    FileId file;
};
Landing landingOf(const std::string &path);

// Whether two outputs would be one file: the same existing file by any
// spelling or link, or the same name in the same folder.
bool sameLanding(const Landing &a, const Landing &b);


// A run's outputs checked before anything is written: one that is the input
// file, or two that would be one file.
enum CollisionKind { kApart, kOutputIsInput, kOutputsAreOne };
struct Collision {
    CollisionKind kind = kApart;
    size_t first = 0, second = 0; // the outputs concerned: second for kOutputsAreOne
};
Collision findCollision(const std::string *paths, size_t count, const FileId &input);

#endif
