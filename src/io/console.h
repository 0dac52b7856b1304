// Messages. Each is flushed as it is printed, so that "Converting File..."
// stands on the screen while a large file is read, and every message has
// reached its stream when the process ends. Paths are plain text (a '%' in
// one is just a character), held as UTF-8; a Windows console is given them
// in UTF-16, so that a Japanese file name reads as written.
#ifndef QUARVO_IO_CONSOLE_H
#define QUARVO_IO_CONSOLE_H

// On standard output, where the classic programs print everything.
void say(const char *text);

// before, path and after in one message on standard output.
void sayPath(const char *before, const char *path, const char *after);

// On standard error, for the programs with a conventional command line.
void complain(const char *text);

#endif
