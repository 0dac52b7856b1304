#include "io/input.h"

#include <cerrno>

namespace {

// The verdict on what a path names.
Outcome judge(const FileInfo &info, const char *path, int error) {
    if (info.kind == kNoFile || info.kind == kFolder)
        return failure(kCannotOpen, path, info.kind == kFolder ? EISDIR : error);
    Outcome invalid = failure(kNotValid, path);
    if (info.kind != kRegularFile)
        invalid.detail = kNotARegularFile;
    else if (info.size == 0)
        invalid.detail = kEmptyFile;
    else if (info.size > UINT32_MAX)
        invalid.detail = kFileTooLarge;
    else
        return success();
    return invalid;
}

} // namespace

InputFile::InputFile(InputFile &&other) noexcept
    : stream(other.stream), path(other.path), size(other.size), id(other.id) {
    other.stream = nullptr;
}

InputFile &InputFile::operator=(InputFile &&other) noexcept {
    if (this != &other) {
        if (stream)
            std::fclose(stream);
        stream = other.stream;
        path = other.path;
        size = other.size;
        id = other.id;
        other.stream = nullptr;
    }
    return *this;
}

InputFile::~InputFile() {
    if (stream)
        std::fclose(stream);
}

Outcome openInput(const char *path, InputFile &in) {
    in = InputFile();
    in.path = path;
    // What the name is, before anything is opened: opening a FIFO waits for
    // a writer, and opening a device may do something.
    errno = 0;
    const FileInfo named = fileInfo(path);
    Outcome outcome = judge(named, path, errno);
    if (!outcome.ok())
        return outcome;
    // Checked again on the open file: the name may have changed hands.
    FileInfo info;
    errno = 0;
    std::FILE *stream = openForReading(path, info);
    if (!stream)
        return failure(kCannotOpen, path, errno);
    outcome = judge(info, path, 0);
    if (!outcome.ok()) {
        std::fclose(stream);
        return outcome;
    }
    in.stream = stream;
    in.size = static_cast<uint32_t>(info.size);
    in.id = info.id;
    return success();
}

Outcome readInput(InputFile &in, LoadedFile &file) {
    InputFile reading(static_cast<InputFile &&>(in)); // closed at the end, whatever happens
    file = LoadedFile();
    file.storage = allocateBuffer(reading.size);
    if (!file.storage.data)
        return failure(kNoMemory, reading.path);
    // One read request for the whole file; a file that delivers less than
    // its size said is not an image to trust.
    if (std::fread(file.storage.data, 1, reading.size, reading.stream) != reading.size) {
        file = LoadedFile();
        return failure(kCannotRead, reading.path);
    }
    file.size = reading.size;
    file.id = reading.id;
    return success();
}

bool isInputFile(const FileId &input, const char *outputPath) {
    return sameFile(input, fileInfo(outputPath).id);
}
