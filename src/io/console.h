// Messages on standard output. Each is flushed as it is printed, so that
// "Converting File..." stands on the screen while a large file is read, and
// every message has reached the output when the process ends.
#ifndef QUARVO_IO_CONSOLE_H
#define QUARVO_IO_CONSOLE_H

void say(const char *text);

// before, path and after in one message; the path is plain text (a '%' in it
// is just a character), held as UTF-8.
void sayPath(const char *before, const char *path, const char *after);

#endif
