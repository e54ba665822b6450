/* peak_memory PROGRAM: runs PROGRAM with standard output on /dev/null and prints the peak resident
 * set of its own image, in KiB (VmHWM, read as it exits). getrusage would not do: the kernel
 * carries the launcher's high-water mark across exec into ru_maxrss. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

static long peakKib(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *status = fopen(path, "r");
    if (status == NULL) {
        return -1;
    }
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, status) != NULL) {
        if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) {
            break;
        }
    }
    fclose(status);
    return kib;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: peak_memory PROGRAM\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        execv(argv[1], &argv[1]);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0); /* stopped after exec */
    if (!WIFSTOPPED(status)) {
        fprintf(stderr, "peak_memory: %s did not start\n", argv[1]);
        return 1;
    }
    ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)PTRACE_O_TRACEEXIT);
    ptrace(PTRACE_CONT, pid, NULL, NULL);
    long kib = -1;
    for (;;) {
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            kib = peakKib(pid);
        }
        ptrace(PTRACE_CONT, pid, NULL, NULL);
    }
    if (kib < 0) {
        fprintf(stderr, "peak_memory: no reading for %s\n", argv[1]);
        return 1;
    }
    printf("%ld\n", kib);
    return 0;
}
