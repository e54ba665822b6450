/* The floor: the least a program can do to write hi's line, built with the same flags as hi. */
#include <stddef.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

static const char line[] = "\xF0\x9F\x91\xA9\n";

int main(void) {
#ifdef _WIN32
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, NULL);
#else
    (void)!write(1, line, sizeof line - 1);
#endif
    return 0;
}
