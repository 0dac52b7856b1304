// The classic C array (output/c_format.h has its fixed texts).
#include "output/c_format.h"
#include "output/c_text.h"
#include "output/classic_writers.h"

void writeCArray(const ConvertedImage &image, const FormJob &job, WriteContext &context) {
    startText(context, image.count, job.inputPath, job.name);
    putString(context, kCComment);
    putLineCommentText(context, job.inputPath);
    putString(context, "\n\n");
    putString(context, kCArrayStart);
    putString(context, job.name);
    putString(context, kCArrayOpen);
    putString(context, "\n");
    putString(context, kCArrayBrace);
    putString(context, "\n\t");
    putHexValues(context, kClassicWordLines, image.words, nullptr, image.count);
    putString(context, "\n");
    putString(context, kCArrayClose);
    putString(context, "\n\n");
    putString(context, kCSizeStart);
    putString(context, job.name);
    putString(context, kCSizeName);
    putDecimal(context, image.count);
    putString(context, kCSizeEnd);
    putString(context, "\n");
}
