/*
 * Installs the signal clean-up before quarvoMain can create any output; on Windows the arguments
 * are converted in between, and a failure there ends the run with status 1.
 */
#include "io/entry.h"
#include "io/output_file.h"

#if defined(_WIN32)
#include "io/console.h"
#include "io/wide.h"

#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t **argv) {
    removeTemporaryOutputsOnSignals();
    // Kept until the process ends, as the command line is.
    char **args = static_cast<char **>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
    // calloc's extra zeroed slot keeps args[argc] null, as in argv; one failed conversion nulls
    // args, which also ends the loop.
    for (int i = 0; args && i < argc; ++i) {
        args[i] = utf16ToWtf8(reinterpret_cast<const uint16_t *>(argv[i]), std::wcslen(argv[i]));
        if (!args[i])
            args = nullptr;
    }
    if (!args) {
        say("Not enough memory\n.");
        return 1;
    }
    return quarvoMain(argc, args);
}
#else
int main(int argc, char **argv) {
    removeTemporaryOutputsOnSignals();
    return quarvoMain(argc, argv);
}
#endif
