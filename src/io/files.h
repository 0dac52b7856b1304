// Files by name, the same on every host. A path is held as bytes: on Windows
// in WTF-8 (see io/wide.h), turned into the wide name that the system's file
// functions take, so that every name Windows can hold can be opened.
#ifndef QUARVO_IO_FILES_H
#define QUARVO_IO_FILES_H

#include <cstdio>

// fopen with a path in the tool's own form; null when the file cannot be
// opened.
std::FILE *openFile(const char *path, const char *mode);

// remove with a path in the tool's own form; true when the file is gone.
bool removeFile(const char *path);

#if defined(_WIN32)
#include <cwchar>
// path as a wide name, from malloc; null when the memory cannot be had.
wchar_t *widePath(const char *path);

// Runs run with the wide command line as the tool's own paths: argv in
// WTF-8, so that every file name Windows can hold arrives whole, not
// squeezed into the ANSI code page. For wmain.
int runWithWideArguments(int argc, wchar_t **argv, int (*run)(int argc, char **argv));
#endif

#endif
