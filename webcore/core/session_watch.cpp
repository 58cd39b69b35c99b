#include "session_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char *const watched[] = {"progress", "control", "command"};
constexpr int watched_count = 3;

int watch_fd = -1;
bool changed[watched_count] = {};

int index_of(const char *name)
{
    for (int i = 0; i < watched_count; i++)
        if (strcmp(watched[i], name) == 0)
            return i;
    return -1;
}

void mark_all()
{
    for (bool &c : changed)
        c = true;
}

// Takes what the kernel queued, without waiting: one read when nothing
// happened.
void drain()
{
    alignas(struct inotify_event) char buffer[4096];
    while (watch_fd >= 0) {
        ssize_t n = read(watch_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (char *p = buffer; p < buffer + n;) {
            auto *event = (struct inotify_event *)p;
            p += sizeof *event + event->len;
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // Events were lost or the directory is gone: look at
                // everything, every time, from now on.
                stop_watching_session_directory();
                return;
            }
            int i = event->len ? index_of(event->name) : -1;
            if (i >= 0)
                changed[i] = true;
        }
    }
}

}  // namespace

bool watch_session_directory(const char *dir)
{
    stop_watching_session_directory();
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;
    // Written in place (close after writing), replaced by a rename, or
    // removed: each can change what the file says.
    uint32_t mask = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE
        | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (inotify_add_watch(fd, dir, mask) < 0) {
        close(fd);
        return false;
    }
    watch_fd = fd;
    // What is there now has not been read yet.
    mark_all();
    return true;
}

void stop_watching_session_directory()
{
    if (watch_fd >= 0)
        close(watch_fd);
    watch_fd = -1;
    mark_all();
}

bool session_file_changed(const char *name)
{
    int i = index_of(name);
    if (watch_fd < 0 || i < 0)
        return true;
    drain();
    if (watch_fd < 0)
        return true;
    bool was = changed[i];
    changed[i] = false;
    return was;
}

void mark_session_file_changed(const char *name)
{
    int i = index_of(name);
    if (i >= 0)
        changed[i] = true;
}

void reset_session_watch()
{
    stop_watching_session_directory();
    for (bool &c : changed)
        c = false;
}
