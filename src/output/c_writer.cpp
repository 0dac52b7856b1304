// The classic C array (output/c_format.h has its fixed texts).
#include "io/buffer.h"
#include "output/c_format.h"
#include "output/c_text.h"
#include "output/classic_writers.h"
#include "output/output.h"

#include <cstdio>
#include <cstring>

bool writeCArray(const ConvertedImage &image, const FormJob &job, std::FILE *stream) {
    const size_t room = cTextBufferSize(image.count, std::strlen(job.inputPath), std::strlen(job.name));
    const Buffer buffer = allocateBuffer(room);
    if (!buffer.data)
        return false;
    // The blocks are the stream's writes: with a buffer of its own the
    // stream would keep back a part of every block after the first and
    // write it apart, two writes a block.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    TextSink sink = {stream, true, 0, room, static_cast<char *>(buffer.data)};

    putString(sink, kCComment);
    putLineCommentText(sink, job.inputPath);
    putString(sink, "\n\n");
    putString(sink, kCArrayStart);
    putString(sink, job.name);
    putString(sink, kCArrayOpen);
    putString(sink, "\n");
    putString(sink, kCArrayBrace);
    putString(sink, "\n\t");
    putHexValues(sink, kClassicWordLines, image.words, nullptr, image.count);
    putString(sink, "\n");
    putString(sink, kCArrayClose);
    putString(sink, "\n\n");
    putString(sink, kCSizeStart);
    putString(sink, job.name);
    putString(sink, kCSizeName);
    putDecimal(sink, image.count);
    putString(sink, kCSizeEnd);
    putString(sink, "\n");
    flushText(sink);
    return sink.ok;
}
