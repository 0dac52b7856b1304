#include "io/entry.h"
#include "io/console.h"
#include "io/output_file.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include "io/wide.h"

#include <cwchar>
#endif

namespace {

// What the environment asks of the run's outputs, read once here for the
// whole run: the test suite's QUARVO_TEST_NAMED_TEMPORARIES=1.
OutputRules outputRulesOfEnvironment() {
    OutputRules rules;
    const char *setting = std::getenv("QUARVO_TEST_NAMED_TEMPORARIES");
    rules.namedTemporaries = setting && std::strcmp(setting, "1") == 0;
    return rules;
}

} // namespace

int runEntry(int argc, char **argv, const Program &program) {
    removeTemporaryOutputsOnSignals();
    return program.main(argc, argv, outputRulesOfEnvironment());
}

#if defined(_WIN32)
int runWideEntry(int argc, wchar_t **argv, const Program &program) {
    // Kept until the process ends, as the command line is.
    char **args = static_cast<char **>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
    bool whole = args != nullptr;
    for (int i = 0; whole && i < argc; ++i) {
        args[i] = utf16ToWtf8(reinterpret_cast<const uint16_t *>(argv[i]), std::wcslen(argv[i]));
        whole = args[i] != nullptr;
    }
    if (!whole) {
        for (int i = 0; args && i < argc; ++i)
            std::free(args[i]); // null past the one that failed
        std::free(args);
        if (program.messagesOnStandardError)
            complain(program.noMemory);
        else
            say(program.noMemory);
        return 1;
    }
    return runEntry(argc, args, program);
}
#endif
