/* peak_memory PROGRAM: runs PROGRAM with standard output on a pipe and prints the peak resident
 * set of its own image, in KiB (VmHWM, read as it exits). getrusage would not do: the kernel
 * carries the launcher's high-water mark across exec into ru_maxrss. The program runs with address
 * randomisation off: where the stack happens to start would otherwise decide, run by run, whether
 * the kernel's argument block and the program's frames share a page, which for programs of a few
 * pages is noise as large as the figure. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

static long peakKib(pid_t pid) {
    char path[64];
    (void)snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* status = fopen(path, "r");
    if (status == NULL) {
        return -1;
    }
    char line[256];
    static const char field[] = "VmHWM:";
    long kib = -1;
    while (fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, field, sizeof field - 1) == 0) {
            kib = strtol(line + sizeof field - 1, NULL, 10);
            break;
        }
    }
    (void)fclose(status);
    return kib;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)fprintf(stderr, "usage: peak_memory PROGRAM\n");
        return 2;
    }
    /* Standard output is a pipe, so that the line is read where it lies, as it is wherever it goes
     * (/dev/null would take the write without touching its bytes). Five bytes fit a pipe's buffer,
     * and the pipe is drained after the run. */
    int line[2];
    if (pipe(line) != 0) {
        perror("peak_memory: pipe");
        return 1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        (void)dup2(line[1], STDOUT_FILENO);
        (void)close(line[0]);
        (void)close(line[1]);
        (void)personality(ADDR_NO_RANDOMIZE);
        (void)ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        execv(argv[1], &argv[1]);
        _exit(127);
    }
    (void)close(line[1]);
    int status = 0;
    waitpid(pid, &status, 0); /* stopped after exec */
    if (!WIFSTOPPED(status)) {
        (void)fprintf(stderr, "peak_memory: %s did not start\n", argv[1]);
        return 1;
    }
    /* ptrace takes its options in the data pointer. */
    (void)ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)PTRACE_O_TRACEEXIT); /* NOLINT(performance-no-int-to-ptr) */
    (void)ptrace(PTRACE_CONT, pid, NULL, NULL);
    long kib = -1;
    for (;;) {
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            kib = peakKib(pid);
        }
        (void)ptrace(PTRACE_CONT, pid, NULL, NULL);
    }
    char drained[64];
    while (read(line[0], drained, sizeof drained) > 0) {
    }
    if (kib < 0) {
        (void)fprintf(stderr, "peak_memory: no reading for %s\n", argv[1]);
        return 1;
    }
    printf("%ld\n", kib);
    return 0;
}
