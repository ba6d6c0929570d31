/* Runs a program as a child and reports what the whole process cost, from
 * exec to exit: user and system CPU and peak resident size as the kernel
 * counts them for that child (wait4), so the measuring costs nothing of it.
 *
 *   run_measured [--until TEXT --count N] [--log FILE] [--timeout SECONDS] -- PROGRAM ARGS...
 *
 * With --until the child's standard output is read, and once N lines holding
 * TEXT have come the child is sent SIGTERM: for a program that does not end
 * by itself, such as the window. Otherwise its output goes to /dev/null, or
 * to the file --log names.
 * Prints one line:
 *   cpu_s=0.0412 user_s=0.0300 sys_s=0.0112 maxrss_kib=9120 status=0 seen=20
 * status is the exit status, or 128+signal; a child that outlives the
 * timeout (default 60 s) is killed and the run exits 1. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t g_child = -1;

static void OnAlarm(int signal_number)
{
    (void)signal_number;
    if (g_child > 0)
        kill(g_child, SIGKILL);
}

static int Usage(void)
{
    fprintf(stderr,
            "usage: run_measured [--until TEXT --count N] [--log FILE] [--timeout SECONDS] -- PROGRAM ARGS...\n");
    return 2;
}

int main(int argc, char* argv[])
{
    const char* until = NULL;
    const char* log_path = "/dev/null";
    long count = 1;
    unsigned timeout = 60;
    int first = 1;
    for (; first < argc; ++first) {
        if (strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
        if (first + 1 >= argc)
            return Usage();
        if (strcmp(argv[first], "--until") == 0)
            until = argv[++first];
        else if (strcmp(argv[first], "--count") == 0)
            count = strtol(argv[++first], NULL, 10);
        else if (strcmp(argv[first], "--log") == 0)
            log_path = argv[++first];
        else if (strcmp(argv[first], "--timeout") == 0)
            timeout = (unsigned)strtoul(argv[++first], NULL, 10);
        else
            return Usage();
    }
    if (first >= argc)
        return Usage();

    FILE* log = fopen(log_path, "w");
    if (!log) {
        perror("run_measured: log");
        return 1;
    }
    int out[2] = {-1, -1};
    if (until && pipe2(out, O_CLOEXEC) != 0) {
        perror("run_measured: pipe");
        return 1;
    }
    g_child = fork();
    if (g_child < 0) {
        perror("run_measured: fork");
        return 1;
    }
    if (g_child == 0) {
        const int target = until ? out[1] : fileno(log);
        if (target < 0 || dup2(target, STDOUT_FILENO) < 0)
            _exit(127);
        execvp(argv[first], argv + first);
        fprintf(stderr, "run_measured: cannot run %s: %s\n", argv[first], strerror(errno));
        _exit(127);
    }
    struct sigaction alarm_action;
    memset(&alarm_action, 0, sizeof alarm_action);
    alarm_action.sa_handler = OnAlarm;
    sigaction(SIGALRM, &alarm_action, NULL);
    alarm(timeout);

    long seen = 0;
    if (until) {
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        char* line = NULL;
        size_t capacity = 0;
        while (lines && seen < count && getline(&line, &capacity, lines) >= 0) {
            fputs(line, log);
            if (strstr(line, until))
                ++seen;
        }
        if (seen >= count)
            kill(g_child, SIGTERM);
        free(line);
        /* Kept open until the child is gone, so that it never writes into a
         * closed pipe and dies of SIGPIPE instead of SIGTERM. */
        while (lines && getline(&line, &capacity, lines) >= 0)
            fputs(line, log);
        if (lines)
            fclose(lines);
    }

    int wait_status = 0;
    struct rusage usage;
    while (wait4(g_child, &wait_status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("run_measured: wait4");
            return 1;
        }
    }
    alarm(0);
    fclose(log);
    const double user_s = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6;
    const double sys_s = (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
    const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    printf("cpu_s=%.4f user_s=%.4f sys_s=%.4f maxrss_kib=%ld status=%d seen=%ld\n", user_s + sys_s, user_s, sys_s,
           usage.ru_maxrss, status, seen);
    const int timed_out = WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL;
    return timed_out || (until && seen < count) ? 1 : 0;
}
