#include "cli/driver.h"
#include "cli/messages.h"
#include "io/console.h"

#include <cstring>

namespace {

const int kSuccess = 0;
const int kFailure = 1;

} // namespace

CommandLine parseClassicCommandLine(int argc, char **argv, Settings &settings) {
    if (argc == 1) // a bare command asks for help
        return kBareCommand;
    if (argc < 5)
        return kTooFewArguments;
    settings.inputPath = argv[1];
    settings.outputPath = argv[2];
    settings.spriteMode = std::strcmp(argv[3], "TRUE") == 0;
    settings.form = &classicOutputForm(argv[4]);
    settings.arrayName = argc > 5 ? argv[5] : nullptr; // later arguments are ignored
    return kRunCommand;
}

bool loadInputFile(const char *path, const char *refuseOutput, const char *announce,
                   const char *noMemory, LoadedFile &file) {
    InputFile in;
    Outcome outcome = openInput(path, in);
    if (outcome.ok() && refuseOutput && isInputFile(in.id, refuseOutput))
        outcome = failure(kSameFile, refuseOutput);
    if (!outcome.ok()) {
        sayFailure(outcome, noMemory);
        return false;
    }
    say(announce);
    outcome = readInput(in, file);
    if (!outcome.ok()) {
        sayFailure(outcome, noMemory);
        return false;
    }
    return true;
}

int runConverter(int argc, char **argv, const ClassicProgram &program, const OutputRules &outputRules) {
    Settings settings;
    switch (parseClassicCommandLine(argc, argv, settings)) {
    case kRunCommand:
        break;
    case kBareCommand:
        say(program.usage);
        return kSuccess;
    case kTooFewArguments:
        say(program.usage);
        return kFailure;
    }

    ConvertedImage image;
    {
        LoadedFile input; // released once converted: the writers need only the words
        if (!loadInputFile(settings.inputPath,
                           program.keepsItsInput ? settings.outputPath : nullptr,
                           "Converting File...", "Not enough memory to convert ", input) ||
            !program.convert(input, settings, image))
            return kFailure;
    }
    say("Completed.\nWriting File...");

    // The array name is missing: found only now, after the conversion, as
    // the classic programs always have; nothing is opened, so an existing
    // output keeps its content.
    if (settings.form->cNames && !settings.arrayName) {
        say(program.usage);
        return kFailure;
    }
    FormJob job;
    job.inputPath = settings.inputPath;
    job.name = settings.arrayName;
    // The plan holds the files' paths, which the outputs and the outcome
    // point into: it lives as long as they do.
    const std::vector<PlannedFile> plan = planForm(*settings.form, settings.outputPath, false, false);
    OutputSet outputs;
    outputs.rules = outputRules;
    Outcome outcome = writeForm(*settings.form, image, job, plan, outputs);
    if (outcome.ok())
        outcome = placeOutputs(outputs);
    if (!outcome.ok()) {
        sayFailure(outcome, "Not enough memory to convert ");
        return kFailure;
    }
    say("Completed.\n");
    return kSuccess;
}
