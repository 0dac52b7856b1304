#include "io/input.h"

#include <cerrno>

namespace {

// The verdict on what a path names.
Status judge(const FileInfo &info) {
    if (info.kind == kNoFile || info.kind == kFolder)
        return kCannotOpen;
    if (info.kind != kRegularFile || info.size == 0 || info.size > UINT32_MAX)
        return kNotValid;
    return kOk;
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
    Status status = judge(named);
    if (status != kOk)
        return failure(status, path, named.kind == kFolder ? EISDIR : errno);
    // Checked again on the open file: the name may have changed hands.
    FileInfo info;
    errno = 0;
    std::FILE *stream = openForReading(path, info);
    if (!stream)
        return failure(kCannotOpen, path, errno);
    status = judge(info);
    if (status != kOk) {
        std::fclose(stream);
        return failure(status, path);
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
