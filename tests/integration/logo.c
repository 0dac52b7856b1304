/* A hand-written source beside logo.png, as a game has for its logo: the
 * Make rules must never replace it with a pixel array. */
#include <stdio.h>

int main(void) {
    puts("hand-written logo");
    return 0;
}
