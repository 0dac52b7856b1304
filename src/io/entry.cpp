#include "io/entry.h"
#include "io/console.h"
#include "io/output_file.h"

#if defined(_WIN32)
#include "io/wide.h"

#include <cstdlib>
#include <cwchar>
#endif

int runEntry(int argc, char **argv, const Program &program) {
    removeTemporaryOutputsOnSignals();
    return program.main(argc, argv);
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
            std::free(args[i]);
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
