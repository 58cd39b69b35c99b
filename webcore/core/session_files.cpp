#include "session_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <glib.h>
#include <glib/gstdio.h>

#include "batch_check.h"
#include "clock.h"
#include "hooks.h"
#include "run.h"
#include "settings.h"
#include "state_changes.h"

namespace {

// A key file whose last write failed, with its errno: each failure is logged
// once, not at every tick; a successful write forgets it.
struct failed_write {
    char name[48];
    int error;
};

struct session_record {
    char epoch[80] = "";
    uint32_t generation = 0;
    uint32_t batch_counter = 0;
    failed_write failed_writes[16] = {};
    unsigned failed_write_next = 0;  // the entry replaced when all are taken
};

session_record session;

bool write_all(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= n;
    }
    return true;
}

}  // namespace

// Write to a hidden temporary file beside the target, then rename over it:
// the player, reading at any moment, sees the old or the new content whole.
// On failure errno tells why.
bool write_private_file(const char *dir, const char *name, const char *value, size_t length)
{
    g_autofree char *path = g_build_filename(dir, name, nullptr);
    g_autofree char *tmp = g_strdup_printf("%s/.%s.XXXXXX", dir, name);
    int fd = g_mkstemp_full(tmp, O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, value, length);
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(tmp, path) == 0) {
        chmod(path, 0600);
        return true;
    }
    if (ok)
        error = errno;
    unlink(tmp);
    errno = error;
    return false;
}

namespace {

// A write that fails is logged when its file fails for a new reason: a
// full disk or a vanished directory shows once per file, not at every tick.
void note_write_result(const char *name, bool ok, int error)
{
    failed_write *found = nullptr;
    for (auto &f : session.failed_writes) {
        if (f.name[0] && strcmp(f.name, name) == 0)
            found = &f;
    }
    if (ok) {
        if (found)
            *found = {};
        return;
    }
    if (found && found->error == error)
        return;
    if (!found) {
        for (auto &f : session.failed_writes) {
            if (!f.name[0] && !found)
                found = &f;
        }
    }
    if (!found) {
        found =
            &session
                 .failed_writes[session.failed_write_next++ % G_N_ELEMENTS(session.failed_writes)];
    }
    g_strlcpy(found->name, name, sizeof found->name);
    found->error = error;
    fprintf(stderr, "[zelvaron] cannot write \"%s\" in %s: %s\n", name, run_session_dir(),
            g_strerror(error));
}

}  // namespace

bool write_key_file(const char *name, const char *value, ssize_t length)
{
    if (!run_session_dir() || !value)
        return false;
    size_t n = length < 0 ? strlen(value) : (size_t)length;
    bool written = write_private_file(run_session_dir(), name, value, n);
    note_write_result(name, written, errno);
    return written;
}

bool write_number_key_file(const char *name, int64_t value)
{
    char text[24];
    snprintf(text, sizeof text, "%lld", (long long)value);
    return write_key_file(name, text, -1);
}

void delete_key_file(const char *name)
{
    if (!run_session_dir())
        return;
    g_autofree char *path = g_build_filename(run_session_dir(), name, nullptr);
    unlink(path);
}

char *read_key_file(const char *name, size_t max, size_t *length)
{
    if (!run_session_dir())
        return nullptr;
    g_autofree char *path = g_build_filename(run_session_dir(), name, nullptr);
    return read_small_file(path, max, length);
}

// The player may leave anything under a name the worker reads: a FIFO would
// block the main loop in open(), a device or a huge file would be read
// without end. Only a regular file is read, and never past the limit.
char *read_small_file(const char *path, size_t max, size_t *length)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    // One byte more than allowed tells a too-long file from a full one.
    g_autofree char *buf = (char *)g_malloc(max + 2);
    size_t got = 0;
    while (got <= max) {
        ssize_t n = read(fd, buf + got, max + 1 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                got = max + 1;
            break;
        }
        got += n;
    }
    close(fd);
    if (got > max)
        return nullptr;
    buf[got] = '\0';
    if (length)
        *length = got;
    return g_steal_pointer(&buf);
}

bool save_batch(const char *data, size_t length, const char *source)
{
    const char *refused = nullptr;
    if (length < batch_min_bytes || length > batch_max_bytes)
        refused = "size";
    else if (batch_fault fault = check_batch(data, length); fault != batch_fault::none)
        refused = batch_fault_name(fault);
    if (refused) {
        fprintf(stderr, "[zelvaron] batch refused source=%s reason=%s bytes=%zu\n", source, refused,
                length);
        return false;
    }
    char name[32];
    snprintf(name, sizeof name, "batch-%u.json", session.batch_counter % batch_ring_size);
    // The slot is used up even when the write fails.
    session.batch_counter++;
    if (!write_key_file(name, data, (ssize_t)length))
        return false;
    fprintf(stderr, "[zelvaron] batch saved bytes=%zu\n", length);
    return true;
}

bool resume_epoch(const char *dir)
{
    g_autofree char *path = g_build_filename(dir, "epoch", nullptr);
    if (strlen(path) >= 4096)
        return false;
    size_t n = 0;
    g_autofree char *text = read_small_file(path, sizeof session.epoch - 1, &n);
    if (!text || n < 1)
        return false;
    for (size_t i = 0; i < n; i++) {
        if (!g_ascii_isdigit(text[i]) && text[i] != '-')
            return false;
    }
    memcpy(session.epoch, text, n + 1);
    return true;
}

void start_session()
{
    if (session.generation == 0 && settings.resume_queue && run_session_dir()
        && resume_epoch(run_session_dir())) {
        // The previous run's batches and cookies stay for the player.
        session.generation = 1;
        if (hooks.session_started)
            hooks.session_started();
        return;
    }
    session.generation++;
    reset_session_state();
    snprintf(session.epoch, sizeof session.epoch, "%li-%u", (long)real_time_us(),
             session.generation);
    write_key_file("epoch", session.epoch, -1);
    for (unsigned i = 0; i < batch_ring_size; i++) {
        char name[32];
        snprintf(name, sizeof name, "batch-%u.json", i);
        delete_key_file(name);
    }
    write_key_file("cookies.txt", "# new on-device session\n", -1);
    if (hooks.session_started)
        hooks.session_started();
}

uint32_t current_generation() { return session.generation; }

const char *session_epoch() { return session.epoch; }

uint32_t batch_count() { return session.batch_counter; }

void next_generation() { session.generation++; }

void set_generation_for_test(uint32_t generation) { session.generation = generation; }

void reset_session_files() { session = session_record{}; }
