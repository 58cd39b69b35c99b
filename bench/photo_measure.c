/* photo_measure RESULT_FILE COMMAND [ARGS...]
 * Runs COMMAND (standard streams inherited) and writes "cpu_seconds
 * peak_kib status" to RESULT_FILE. It exists because a process's peak
 * memory (ru_maxrss) includes what it had before exec: measured straight
 * from bench/photo, every tool would carry the Python interpreter's size.
 * Forked from this small program instead, the count starts near zero. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 125;
    pid_t pid = fork();
    if (pid < 0)
        return 125;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) < 0)
        return 125;
    FILE *f = fopen(argv[1], "w");
    if (!f)
        return 125;
    fprintf(f, "%.6f %ld %d\n",
            ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec
                + ru.ru_stime.tv_usec / 1e6,
            ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    fclose(f);
    return 0;
}
