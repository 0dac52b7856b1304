// The classic forms' table: the binary Saturn image and the C array.
#include "output/classic_writers.h"

#include <cstring>

namespace {

const FormFile<ConvertedImage> kBinaryImageFiles[] = {
    {"the data", nullptr, false, kAlways, writeBinaryImage},
};
const FormFile<ConvertedImage> kCArrayFiles[] = {
    {"the data", nullptr, true, kAlways, writeCArray},
};

} // namespace

const OutputForm<ConvertedImage> kClassicForms[] = {
    {"BIN", false, kBinaryImageFiles, countOf(kBinaryImageFiles)},
    {"C", true, kCArrayFiles, countOf(kCArrayFiles)},
};
const size_t kClassicFormCount = sizeof kClassicForms / sizeof kClassicForms[0];

const OutputForm<ConvertedImage> &classicOutputForm(const char *type) {
    const OutputForm<ConvertedImage> *binary = findOutputForm(kClassicForms, kClassicFormCount, "BIN");
    return std::strcmp(type, binary->keyword) == 0
               ? *binary
               : *findOutputForm(kClassicForms, kClassicFormCount, "C");
}
