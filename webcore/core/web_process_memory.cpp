#include "web_process_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>

const char *proc_root = "/proc";

namespace {

constexpr int max_depth = 4;  // program, sandbox, its init, the web process

// The parent of pid from /proc/PID/stat ("pid (comm) state ppid ..."), -1
// when unreadable. The command name may hold spaces and parentheses, so
// the fields are read after its last ')'.
pid_t parent_of(const char *pid)
{
    g_autofree char *path = g_strdup_printf("%s/%s/stat", proc_root, pid);
    g_autofree char *text = nullptr;
    if (!g_file_get_contents(path, &text, nullptr, nullptr))
        return -1;
    const char *close = strrchr(text, ')');
    int parent = -1;
    if (!close || sscanf(close + 1, " %*c %d", &parent) != 1)
        return -1;
    return parent;
}

bool is_web_process(const char *pid)
{
    g_autofree char *path = g_strdup_printf("%s/%s/comm", proc_root, pid);
    g_autofree char *comm = nullptr;
    if (!g_file_get_contents(path, &comm, nullptr, nullptr))
        return false;
    g_strchomp(comm);
    return strcmp(comm, "WPEWebProcess") == 0;
}

int64_t rss_kb_of(const char *pid)
{
    g_autofree char *path = g_strdup_printf("%s/%s/status", proc_root, pid);
    FILE *f = fopen(path, "re");
    if (!f)
        return -1;
    char line[160];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    fclose(f);
    return kb;
}

bool descends_from(const char *pid, pid_t self)
{
    char current[16];
    g_strlcpy(current, pid, sizeof current);
    for (int depth = 0; depth < max_depth; depth++) {
        pid_t parent = parent_of(current);
        if (parent <= 0)
            return false;
        if (parent == self)
            return true;
        snprintf(current, sizeof current, "%d", (int)parent);
    }
    return false;
}

}  // namespace

int64_t web_processes_rss_kb(pid_t self)
{
    g_autoptr(GDir) dir = g_dir_open(proc_root, 0, nullptr);
    if (!dir)
        return -1;
    int64_t total = -1;
    while (const char *name = g_dir_read_name(dir)) {
        if (!g_ascii_isdigit(name[0]) || !is_web_process(name) || !descends_from(name, self))
            continue;
        int64_t kb = rss_kb_of(name);
        if (kb >= 0)
            total = (total < 0 ? 0 : total) + kb;
    }
    return total;
}

void reset_web_process_memory() { proc_root = "/proc"; }
