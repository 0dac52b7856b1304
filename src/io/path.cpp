/*
 * Splits paths at the start of the file name and tells whether a run's outputs would overwrite the
 * input or each other. Folder, extension and stem all rest on nameStart, which looks at the text
 * alone, while landings and collisions also compare file ids from fileInfo. findCollision stops at
 * the first clash in list order.
 */
#include "io/path.h"
#include "io/output_file.h"

#include <vector>

namespace {

bool isSeparator(char c) {
#if defined(_WIN32)
    if (c == '\\')
        return true;
#endif
    return c == '/';
}

} // namespace

size_t nameStart(const std::string &path) {
    size_t start = path.size();
    while (start && !isSeparator(path[start - 1]))
        --start;
#if defined(_WIN32)
    if (start == 0 && path.size() >= 2 && path[1] == ':') // "C:name", relative to C:'s folder
        return 2;
#endif
    return start;
}

std::string folderOf(const std::string &path) {
    const size_t start = nameStart(path);
    if (start == 0)
        return ".";
    // For "/name" start is 1, and cutting the separator would leave an empty folder, so the root
    // keeps it.
    if (start == 1 && isSeparator(path[0]))
        return path.substr(0, 1);
#if defined(_WIN32)
    // Without its backslash "C:\" would mean the current folder of that drive.
    if (path[start - 1] == ':' || (start == 3 && path[1] == ':')) // "C:" or "C:\"
        return path.substr(0, start);
#endif
    return path.substr(0, start - 1);
}

std::string withExtension(const std::string &path, const char *extension) {
    const size_t start = nameStart(path);
    const size_t dot = path.rfind('.');
    // A dot in a folder does not count: "a.b/c" has its dot at 1 and start 4, so the extension
    // goes on the end.
    const size_t end = dot != std::string::npos && dot > start ? dot : path.size();
    return path.substr(0, end) + extension;
}

std::string stemOf(const std::string &path) {
    return withExtension(path.substr(nameStart(path)), "");
}

Landing landingOf(const std::string &path) {
    Landing landing;
    landing.full = outputTarget(path.c_str());
    const size_t start = nameStart(landing.full);
    landing.name = landing.full.substr(start);
    landing.folder = fileInfo(folderOf(landing.full).c_str()).id;
    landing.file = fileInfo(landing.full.c_str()).id;
    return landing;
}

bool sameLanding(const Landing &a, const Landing &b) {
    if (sameFile(a.file, b.file))
        return true;
    // Outputs that do not exist yet have no file to match, so folder and name decide.
    if (!sameFile(a.folder, b.folder))
        return false;
    return sameEntryName(a.full, b.full);
}

Collision findCollision(const std::string *paths, size_t count, const FileId &input) {
    Collision collision;
    std::vector<Landing> landings(count);
    for (size_t i = 0; i < count; ++i) {
        if (sameFile(input, fileInfo(paths[i].c_str()).id)) {
            collision.kind = kOutputIsInput;
            collision.first = i;
            return collision;
        }
        landings[i] = landingOf(paths[i]);
        // Only landings up to i are filled in, so first is below second.
        for (size_t j = 0; j < i; ++j)
            if (sameLanding(landings[i], landings[j])) {
                collision.kind = kOutputsAreOne;
                collision.first = j;
                collision.second = i;
                return collision;
            }
    }
    return collision;
}
