// The table of output forms.
#include "output/output.h"

#include <cstring>

namespace {

Outcome writeBinaryForm(const WriteJob &job, OutputSet &outputs) {
    return writeBinaryImage(*job.image, job.outputPath, outputs);
}

Outcome writeCForm(const WriteJob &job, OutputSet &outputs) {
    return writeCArray(*job.image, job.outputPath, job.inputPath, job.name, outputs);
}

// Sprite data, and its header when the job asks for one: the header is
// written first, so that a fault in it costs no time on the data.
Outcome writeHeaderOf(const WriteJob &job, bool declarations, OutputSet &outputs) {
    if (!job.headerPath)
        return success();
    return writeArtHeader(*job.art, job.headerPath, job.inputPath, job.name, declarations,
                          outputs);
}

Outcome writeSpriteBinaryForm(const WriteJob &job, OutputSet &outputs) {
    const Outcome header = writeHeaderOf(job, false, outputs);
    if (!header.ok())
        return header;
    return writeArtBinary(*job.art, job.outputPath, job.palettePath, outputs);
}

Outcome writeSpriteCForm(const WriteJob &job, OutputSet &outputs) {
    const Outcome header = writeHeaderOf(job, true, outputs);
    if (!header.ok())
        return header;
    return writeArtC(*job.art, job.outputPath, job.inputPath, job.name,
                     job.headerPath ? job.headerName : nullptr, outputs);
}

} // namespace

// Keyword, whether it needs a name, writer.
const OutputForm kOutputForms[] = {
    {"BIN", false, writeBinaryForm},
    {"C", true, writeCForm},
    {"sprite-bin", false, writeSpriteBinaryForm},
    {"sprite-c", true, writeSpriteCForm},
};
const size_t kOutputFormCount = sizeof kOutputForms / sizeof kOutputForms[0];

const OutputForm *findOutputForm(const char *keyword) {
    // Compared whole, byte for byte: "bin" is not "BIN".
    for (const OutputForm &form : kOutputForms)
        if (std::strcmp(keyword, form.keyword) == 0)
            return &form;
    return nullptr;
}

const OutputForm &classicOutputForm(const char *type) {
    const OutputForm *binary = findOutputForm("BIN");
    return std::strcmp(type, binary->keyword) == 0 ? *binary : *findOutputForm("C");
}
