// Micro-benchmarks of the hot loops, in bytes per second of input (of words
// for the swap), from a small asset to 256 MiB. ConvertPixels includes the
// allocation of its word buffer, as a run of the tool does once.
#include "convert/convert.h"
#include "io/buffer.h"
#include "output/classic_writers.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<unsigned char> randomPixels(size_t bytes) {
    std::vector<unsigned char> data(bytes);
    uint32_t state = 2463534242u;
    for (unsigned char &b : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<unsigned char>(state);
    }
    return data;
}

void ConvertPixels(benchmark::State &state) {
    std::vector<unsigned char> bytes = randomPixels(static_cast<size_t>(state.range(0)));
    RawImage raw = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    for (auto _ : state) {
        ConvertedImage image = convertPixels(raw, true);
        benchmark::DoNotOptimize(image.words);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The loop alone, into a buffer made once.
void ConvertPixelRun(benchmark::State &state) {
    std::vector<unsigned char> bytes = randomPixels(static_cast<size_t>(state.range(0)));
    std::vector<uint16_t> words(bytes.size() / 3);
    for (auto _ : state) {
        convertPixelRun(bytes.data(), static_cast<uint32_t>(words.size()), true, words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Words high byte first into /dev/null: the copy into blocks and the writes.
void WriteBigEndianWords(benchmark::State &state) {
    std::vector<uint16_t> words(static_cast<size_t>(state.range(0)) / 2, 0x801F);
    for (auto _ : state) {
        std::FILE *null = std::fopen("/dev/null", "wb");
        benchmark::DoNotOptimize(writeBigEndianWords(null, words.data(), words.size()));
        std::fclose(null);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(words.size() * 2));
}

// The whole C writer into /dev/null: formatting and the stream.
void WriteCArray(benchmark::State &state) {
    std::vector<unsigned char> bytes = randomPixels(static_cast<size_t>(state.range(0)));
    RawImage raw = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    ConvertedImage image = convertPixels(raw, true);
    const OutputForm<ConvertedImage> &form = classicOutputForm("C");
    const std::vector<PlannedFile> plan = planForm(form, "/dev/null", false, false);
    FormJob job;
    job.inputPath = "in.raw";
    job.name = "Image";
    for (auto _ : state) {
        OutputSet outputs;
        benchmark::DoNotOptimize(writeForm(form, image, job, plan, outputs));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

const int64_t kAsset = 320 * 224 * 3;
const int64_t kLarge = 256 << 20;

} // namespace

BENCHMARK(ConvertPixels)->Arg(kAsset)->Arg(30000000)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertPixelRun)->Arg(kAsset)->Arg(30000000)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteBigEndianWords)->Arg(kAsset)->Arg(30000000)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteCArray)->Arg(kAsset)->Arg(30000000)->Arg(kLarge)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
