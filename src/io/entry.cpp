#include "io/entry.h"
#include "io/output_file.h"

#include <cstdlib>
#include <cstring>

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

#if defined(_WIN32)
#include "io/wide.h"

#include <cwchar>

int wmain(int argc, wchar_t **argv) {
    removeTemporaryOutputsOnSignals();
    // Kept until the process ends, as the command line is.
    char **args = static_cast<char **>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
    bool made = args != nullptr;
    for (int i = 0; made && i < argc; ++i) {
        args[i] = utf16ToWtf8(reinterpret_cast<const uint16_t *>(argv[i]), std::wcslen(argv[i]));
        made = args[i] != nullptr;
    }
    if (!made) {
        if (args)
            for (int i = 0; i < argc; ++i)
                std::free(args[i]); // null past the one that failed
        std::free(args);
        sayNoMemoryForCommandLine();
        return 1;
    }
    return quarvoMain(argc, args, outputRulesOfEnvironment());
}
#else
int main(int argc, char **argv) {
    removeTemporaryOutputsOnSignals();
    return quarvoMain(argc, argv, outputRulesOfEnvironment());
}
#endif
