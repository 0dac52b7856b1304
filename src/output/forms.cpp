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

} // namespace

// Keyword, whether it needs a name, writer.
const OutputForm kOutputForms[] = {
    {"BIN", false, writeBinaryForm},
    {"C", true, writeCForm},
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
