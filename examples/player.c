/* player.c: the smallest player that uses collection-worker correctly.
 *
 * Copy it and make it yours. It starts the worker on a session directory,
 * imports the batch files the worker leaves there (each item once, by id),
 * reports its progress, asks for more when the feed has gone idle, follows
 * the worker's state, and ends the worker with SIGTERM. It needs the C
 * library and Jansson (Debian: libjansson-dev), nothing else:
 *
 *     cc -o player player.c $(pkg-config --cflags --libs jansson)
 *     player [--worker PATH] [--items N] [--duration S] SESSION_DIR
 *
 * The worker gets this program's environment plus ZV_WEB_SESSION_DIR, so
 * its settings (ZV_SERVICE_HOST, XDG_CACHE_HOME, ...) can be given here.
 * The run ends after --items distinct items, after --duration seconds, or
 * on SIGINT or SIGTERM. Exit status: 0 when the worker ended in order,
 * 1 otherwise. docs/player-guide.md explains every file used here.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <jansson.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define POLL_MS 100
#define NEXT_EVERY_S 2.0

static volatile sig_atomic_t stop_requested;

static void on_signal(int sig)
{
    (void)sig;
    stop_requested = 1;
}

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* ---- the session directory ---------------------------------------- */

static const char *dir;

/* A whole small file, or NULL when it is missing. Free the result. */
static char *read_file(const char *name)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    char *text = NULL;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        fwrite(buf, 1, n, out);
    fclose(f);
    fclose(out);
    return text;
}

/* The worker reads "progress" and "command" at any moment, so they are
 * written whole: a temporary file in the same directory, then a rename. */
static int write_file(const char *name, const char *text)
{
    char path[4096], tmp[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    snprintf(tmp, sizeof tmp, "%s/.%s.player", dir, name);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    size_t length = strlen(text);
    int ok = fd >= 0 && write(fd, text, length) == (ssize_t)length;
    ok = fd >= 0 && close(fd) == 0 && ok;
    if (!ok || rename(tmp, path) != 0) {
        fprintf(stderr, "player: cannot write %s: %s\n", name, strerror(errno));
        unlink(tmp);
        return -1;
    }
    return 0;
}

/* ---- sets of ids: small open-addressing hash sets ------------------ */

struct id_set {
    char **slots;
    size_t size, count;
};

static size_t hash(const char *s)
{
    size_t h = 5381;
    while (*s)
        h = h * 33 + (unsigned char)*s++;
    return h;
}

static void clear_ids(struct id_set *set)
{
    for (size_t i = 0; i < set->size; i++)
        free(set->slots[i]);
    free(set->slots);
    *set = (struct id_set){0};
}

/* 1 when the id is new (and now kept), 0 when the set has it already. */
static int add_id(struct id_set *set, const char *id)
{
    if (2 * (set->count + 1) > set->size) {
        struct id_set old = *set;
        set->size = old.size ? 2 * old.size : 1024;
        set->slots = calloc(set->size, sizeof *set->slots);
        set->count = 0;
        for (size_t i = 0; i < old.size; i++)
            if (old.slots[i])
                add_id(set, old.slots[i]);
        clear_ids(&old);
    }
    size_t i = hash(id) % set->size;
    for (; set->slots[i]; i = (i + 1) % set->size)
        if (strcmp(set->slots[i], id) == 0)
            return 0;
    set->slots[i] = strdup(id);
    set->count++;
    return 1;
}

/* Every id this player has (its library: keep it on disk in a real
 * player, so that a restart imports nothing twice), and the ids imported in
 * the worker's current session, which "progress" counts. */
static struct id_set library, session_ids;

/* ---- batches -------------------------------------------------------- */

/* JavaScript's idea of true, which the worker's page scripts use. */
static int truthy(json_t *v)
{
    return v && !json_is_null(v) && !json_is_false(v)
        && !(json_is_string(v) && json_string_length(v) == 0)
        && !(json_is_integer(v) && json_integer_value(v) == 0);
}

/* What this player can show: a video that is no photo post, advert,
 * private or live item. */
static int usable(json_t *item)
{
    json_t *id = json_object_get(item, "id");
    return json_is_string(id) && json_string_length(id) > 0
        && truthy(json_object_get(item, "video")) && !truthy(json_object_get(item, "imagePost"))
        && !truthy(json_object_get(item, "isAd")) && !truthy(json_object_get(item, "privateItem"))
        && !truthy(json_object_get(item, "isLive"));
}

struct found_batch {
    char name[32];
    struct timespec mtime;
};

static int older_first(const void *a, const void *b)
{
    const struct timespec *x = &((const struct found_batch *)a)->mtime;
    const struct timespec *y = &((const struct found_batch *)b)->mtime;
    if (x->tv_sec != y->tv_sec)
        return x->tv_sec < y->tv_sec ? -1 : 1;
    return x->tv_nsec < y->tv_nsec ? -1 : x->tv_nsec > y->tv_nsec;
}

static unsigned batches;

static void import_batch(const char *file, const char *name)
{
    char *text = read_file(file);
    if (!text)
        return;
    json_t *root = json_loads(text, 0, NULL);
    free(text);
    json_t *list = json_object_get(root, "itemList");
    if (!json_is_array(list))
        list = json_object_get(root, "item_list");
    unsigned fresh = 0;
    size_t i;
    json_t *item;
    json_array_foreach(list, i, item)
    {
        if (!usable(item))
            continue;
        const char *id = json_string_value(json_object_get(item, "id"));
        add_id(&session_ids, id);
        fresh += add_id(&library, id);
    }
    json_decref(root);
    batches++;
    printf("player: %s imported, %u new items (%zu in all)\n", name, fresh, library.count);
}

/* Batch numbers wrap around the ring and go on across sessions, so the
 * files are found by listing the directory and taken oldest first. Each is
 * claimed by renaming it before it is read: the worker may write the same
 * name again at any moment, and that new file must not be lost. */
static void import_batches(void)
{
    struct found_batch found[64];
    size_t n = 0;
    DIR *d = opendir(dir);
    if (!d)
        return;
    for (struct dirent *e; (e = readdir(d)) && n < 64;) {
        unsigned number;
        char end[8];
        struct stat st;
        char path[4096];
        if (sscanf(e->d_name, "batch-%u.%7s", &number, end) != 2 || strcmp(end, "json") != 0
            || strlen(e->d_name) >= sizeof found[n].name)
            continue;
        snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
        if (stat(path, &st) != 0)
            continue;
        strcpy(found[n].name, e->d_name);
        found[n++].mtime = st.st_mtim;
    }
    closedir(d);
    qsort(found, n, sizeof *found, older_first);
    for (size_t i = 0; i < n; i++) {
        char file[64], path[4096], claimed[4096];
        snprintf(file, sizeof file, ".player-%.40s", found[i].name);
        snprintf(path, sizeof path, "%s/%s", dir, found[i].name);
        snprintf(claimed, sizeof claimed, "%s/%s", dir, file);
        if (rename(path, claimed) != 0)
            continue; /* gone: a new session deleted it */
        import_batch(file, found[i].name);
        unlink(claimed);
    }
}

/* ---- the worker ------------------------------------------------------- */

static const char *status_meaning(int status)
{
    switch (status) {
    case 0: return "orderly end";
    case 6: return "no display: check the WPE WebKit installation";
    case 20: return "bad ZV_SERVICE_HOST or ZV_SERVICE_DOMAIN";
    case 21: return "content filter not saved: check XDG_CACHE_HOME";
    default: return "unknown status: see the worker's last line on standard error";
    }
}

static pid_t start_worker(const char *program)
{
    setenv("ZV_WEB_SESSION_DIR", dir, 1);
    pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, (char *)NULL);
        fprintf(stderr, "player: cannot start %s: %s\n", program, strerror(errno));
        _exit(127);
    }
    return pid;
}

int main(int argc, char **argv)
{
    const char *program = "/mnt/SDCARD/Apps/ZVR/bin/collection-worker";
    unsigned want_items = 0;
    double duration = 0;
    int i = 1;
    for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (strcmp(argv[i], "--worker") == 0)
            program = argv[i + 1];
        else if (strcmp(argv[i], "--items") == 0)
            want_items = (unsigned)strtoul(argv[i + 1], NULL, 10);
        else if (strcmp(argv[i], "--duration") == 0)
            duration = strtod(argv[i + 1], NULL);
        else
            break;
    }
    if (i + 1 != argc) {
        fprintf(stderr, "usage: player [--worker PATH] [--items N] [--duration S] SESSION_DIR\n");
        return 2;
    }
    dir = argv[i];
    mkdir(dir, 0700);
    setvbuf(stdout, NULL, _IOLBF, 0);
    struct sigaction sa = {.sa_handler = on_signal};
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);

    pid_t worker = start_worker(program);
    double started = now_s(), last_next = 0, state_since = 0;
    int told = 1;
    char epoch[80] = "", state[16] = "", written[128] = "";
    unsigned serial = 0, nexts = 0;
    int wait_status = 0, ended = 0;

    while (!stop_requested && !ended) {
        if (duration > 0 && now_s() - started >= duration)
            break;
        if (want_items && library.count >= want_items)
            break;
        if (waitpid(worker, &wait_status, WNOHANG) == worker) {
            ended = 1; /* it ended by itself: a failed start or a crash */
            break;
        }
        /* A new epoch is a new session (start, logout): its count starts
         * at zero; the library still imports nothing twice. */
        char *text = read_file("epoch");
        if (text && strcmp(text, epoch) != 0 && strlen(text) < sizeof epoch) {
            strcpy(epoch, text);
            clear_ids(&session_ids);
            printf("player: session %s\n", epoch);
        }
        free(text);

        /* "login" is also what a new session starts with: only a state
         * that lasts says that the user must act. */
        text = read_file("state");
        if (text && strcmp(text, state) != 0 && strlen(text) < sizeof state) {
            strcpy(state, text);
            state_since = now_s();
            told = 0;
            printf("player: state %s\n", state);
        }
        free(text);
        if (!told && now_s() - state_since > 10) {
            told = 1;
            if (strcmp(state, "login") == 0)
                printf("player: not signed in: start basic-login to sign in\n");
            else if (strcmp(state, "verify") == 0 || strcmp(state, "otp") == 0)
                printf("player: the service asks the user: start basic-login to answer it\n");
            else if (strcmp(state, "error") == 0)
                printf("player: the page stopped; if it lasts, write \"show\" or restart the "
                       "worker\n");
        }

        import_batches();

        /* "progress": the epoch, then how many items were imported in it. */
        if (epoch[0]) {
            char progress[128];
            snprintf(progress, sizeof progress, "%s\n%zu\n", epoch, session_ids.count);
            if (strcmp(progress, written) != 0 && write_file("progress", progress) == 0)
                strcpy(written, progress);
        }

        /* An idle feed ("ready" and "ui-hidden" "1") waits for "next". A
         * command counts only when the file changes, so each one carries a
         * serial number after its line. */
        char *hidden = read_file("ui-hidden");
        int idle = strcmp(state, "ready") == 0 && hidden && strcmp(hidden, "1") == 0;
        free(hidden);
        if (idle && now_s() - last_next >= NEXT_EVERY_S) {
            char command[64];
            snprintf(command, sizeof command, "next\n%d-%u\n", (int)getpid(), ++serial);
            if (write_file("command", command) == 0) {
                last_next = now_s();
                nexts++;
            }
        }
        struct timespec pause = {0, POLL_MS * 1000000L};
        nanosleep(&pause, NULL);
    }

    if (!ended) {
        kill(worker, SIGTERM);
        while (waitpid(worker, &wait_status, 0) < 0 && errno == EINTR)
            ;
    }
    int clean = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
    if (WIFEXITED(wait_status))
        printf("player: worker exit status %d (%s)\n", WEXITSTATUS(wait_status),
               status_meaning(WEXITSTATUS(wait_status)));
    else
        printf("player: worker ended by signal %d\n", WTERMSIG(wait_status));
    printf("player: done: batches=%u items=%zu nexts=%u\n", batches, library.count, nexts);
    clear_ids(&library);
    clear_ids(&session_ids);
    return clean ? 0 : 1;
}
