/* player.c: a small player that runs collection-worker and basic-login the
 * way docs/player-guide.md says, from the sign-in to the end.
 *
 * Copy it and make it yours. It needs the C library and Jansson (Debian:
 * libjansson-dev), nothing else:
 *
 *     cc -o player player.c $(pkg-config --cflags --libs jansson)
 *     player [OPTIONS] SESSION_DIR        (player --help lists the options)
 *
 * The life of a session, as the guide tells it:
 *   - it starts collection-worker on the session directory;
 *   - when the worker stays signed out ("state" login, verify or otp), it
 *     stops the worker and runs basic-login on the same directory until the
 *     hand-over ("ui-hidden" 1 and "state" ready), then starts the worker
 *     again;
 *   - it imports the usable items of every batch file once, by id, into a
 *     library kept on disk, and writes "progress": the epoch and the usable
 *     items of that epoch;
 *   - it sends "next" while the feed is idle (never over a "show" or
 *     "logout" the worker has not taken yet), and the user's "show", "hide"
 *     and "logout" (here typed on standard input; "quit" ends the player);
 *   - it restarts a program whose "heartbeat" stopped, and ends a program
 *     with SIGTERM, then SIGKILL if it has not ended 10 s later.
 *
 * Both programs get this program's environment (their settings:
 * ZV_SERVICE_HOST, XDG_CACHE_HOME, ...) with ZV_WEB_SESSION_DIR added, and
 * basic-login ZV_WEB_HEADLESS=1 with --login-headless. The
 * player ends on "quit", SIGINT or SIGTERM, after --items items or
 * --duration seconds. Exit status: 0 when the last program ended in order,
 * 1 otherwise, 2 for a wrong command line.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <jansson.h>
#include <poll.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

#define POLL_MS 100
#define NEXT_EVERY_S 2.0       /* "next" while the feed is idle */
#define STOP_WAIT_S 10.0       /* from SIGTERM to SIGKILL */
#define HEARTBEAT_STALE_S 30.0 /* a program that wrote no heartbeat for this long is stuck */
#define MAX_RESTARTS 3         /* crashes and stuck programs, in a row */
#define SIGNED_OUT_PROBES 3    /* the worker's probes saying "login" before basic-login runs */

/* ---- options ------------------------------------------------------------ */

static struct {
    const char *worker, *login, *library, *dir;
    unsigned long items;
    double duration;
    bool login_headless;
} opt = {
    .worker = "/mnt/SDCARD/Apps/ZVR/bin/collection-worker",
    .login = "/mnt/SDCARD/Apps/ZVR/bin/basic-login",
    .library = "library.txt",
};

static const char usage[] =
    "Usage: player [OPTIONS] SESSION_DIR\n"
    "\n"
    "Runs collection-worker (and basic-login for the sign-in) on SESSION_DIR,\n"
    "imports the feed's items once each into a library, and ends the programs\n"
    "in order. Type show, hide, logout or quit (one a line) on standard input.\n"
    "\n"
    "  --worker PATH        collection-worker (default %s)\n"
    "  --login PATH         basic-login (default %s)\n"
    "  --login-headless     run basic-login without a window (ZV_WEB_HEADLESS=1)\n"
    "  --library FILE       the ids imported so far, one a line (default %s)\n"
    "  --items N            end once the library holds N items\n"
    "  --duration S         end after S seconds\n"
    "  --help               this text\n";

static bool parse_number(const char *text, double *out)
{
    char *end;
    errno = 0;
    double value = strtod(text, &end);
    if (errno || end == text || *end || value < 0)
        return false;
    *out = value;
    return true;
}

/* 0 to go on, else the exit status. */
static int parse_options(int argc, char **argv)
{
    static const struct option longs[] = {
        {"worker", required_argument, NULL, 'w'},   {"login", required_argument, NULL, 'l'},
        {"login-headless", no_argument, NULL, 'H'}, {"library", required_argument, NULL, 'L'},
        {"items", required_argument, NULL, 'n'},    {"duration", required_argument, NULL, 'd'},
        {"help", no_argument, NULL, 'h'},           {NULL, 0, NULL, 0},
    };
    double items = 0;
    int c;
    while ((c = getopt_long(argc, argv, "", longs, NULL)) != -1) {
        bool ok = true;
        switch (c) {
        case 'w': opt.worker = optarg; break;
        case 'l': opt.login = optarg; break;
        case 'H': opt.login_headless = true; break;
        case 'L': opt.library = optarg; break;
        case 'n': ok = parse_number(optarg, &items); break;
        case 'd': ok = parse_number(optarg, &opt.duration); break;
        case 'h': printf(usage, opt.worker, opt.login, opt.library); exit(0);
        default: ok = false;
        }
        if (!ok) {
            fprintf(stderr, "player: bad option value: %s (see player --help)\n",
                    optarg ? optarg : argv[optind - 1]);
            return 2;
        }
    }
    if (optind + 1 != argc) {
        fprintf(stderr, "player: one session directory expected (see player --help)\n");
        return 2;
    }
    opt.items = (unsigned long)items;
    opt.dir = argv[optind];
    return 0;
}

/* ---- time and signals ----------------------------------------------------- */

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

static void sleep_s(double seconds)
{
    struct timespec ts = {(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
        ;
}

/* ---- files in the session directory --------------------------------------- */

/* DIR/PREFIXNAME into out; false (and said) when it does not fit. */
static bool session_path(char *out, size_t size, const char *prefix, const char *name)
{
    int n = snprintf(out, size, "%s/%s%s", opt.dir, prefix, name);
    if (n > 0 && (size_t)n < size)
        return true;
    fprintf(stderr, "player: the path of %s%s in %s is too long\n", prefix, name, opt.dir);
    return false;
}

/* A small key file into buf (always terminated); false when it is missing. */
static bool read_key(const char *name, char *buf, size_t size)
{
    char path[4096];
    buf[0] = '\0';
    if (!session_path(path, sizeof path, "", name))
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n;
    while ((n = read(fd, buf, size - 1)) < 0 && errno == EINTR)
        ;
    close(fd);
    if (n < 0)
        return false;
    buf[n] = '\0';
    return true;
}

static bool key_is(const char *name, const char *value)
{
    char buf[64];
    return read_key(name, buf, sizeof buf) && strcmp(buf, value) == 0;
}

static bool write_all(int fd, const char *text, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        length -= (size_t)n;
    }
    return true;
}

/* The programs read "progress" and "command" at any moment, so they are
 * written whole: a temporary file in the same directory, then a rename. */
static bool write_key(const char *name, const char *text)
{
    char path[4096], tmp[4096];
    if (!session_path(path, sizeof path, "", name)
        || !session_path(tmp, sizeof tmp, ".player-", name))
        return false;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && write_all(fd, text, strlen(text));
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (ok && rename(tmp, path) == 0)
        return true;
    fprintf(stderr, "player: cannot write %s: %s\n", path, strerror(errno));
    unlink(tmp);
    return false;
}

/* ---- sets of ids ------------------------------------------------------------ */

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

static bool has_id(const struct id_set *set, const char *id)
{
    for (size_t i = set->size ? hash(id) % set->size : 0; set->size && set->slots[i];
         i = (i + 1) % set->size)
        if (strcmp(set->slots[i], id) == 0)
            return true;
    return false;
}

/* Keeps the id (the caller checked that it is new); false when out of memory. */
static bool add_id(struct id_set *set, const char *id)
{
    if (2 * (set->count + 1) > set->size) {
        struct id_set bigger = {calloc(set->size ? 2 * set->size : 1024, sizeof(char *)),
                                set->size ? 2 * set->size : 1024, 0};
        if (!bigger.slots)
            return false;
        for (size_t i = 0; i < set->size; i++) {
            if (!set->slots[i])
                continue;
            size_t j = hash(set->slots[i]) % bigger.size;
            while (bigger.slots[j])
                j = (j + 1) % bigger.size;
            bigger.slots[j] = set->slots[i];
            bigger.count++;
        }
        free(set->slots);
        *set = bigger;
    }
    char *copy = strdup(id);
    if (!copy)
        return false;
    size_t i = hash(id) % set->size;
    while (set->slots[i])
        i = (i + 1) % set->size;
    set->slots[i] = copy;
    set->count++;
    return true;
}

/* ---- the library: every id imported, kept on disk -------------------------- */

/* A real player fetches and keeps the video here; this one keeps the id,
 * so that a restarted player imports nothing twice. */
static struct id_set library;
static FILE *library_file;

static bool open_library(void)
{
    library_file = fopen(opt.library, "a+e");
    if (!library_file) {
        fprintf(stderr, "player: cannot open the library %s: %s\n", opt.library, strerror(errno));
        return false;
    }
    char line[256];
    rewind(library_file);
    while (fgets(line, sizeof line, library_file)) {
        line[strcspn(line, "\n")] = '\0';
        if (*line && !has_id(&library, line) && !add_id(&library, line)) {
            fprintf(stderr, "player: out of memory reading the library\n");
            return false;
        }
    }
    if (ferror(library_file)) {
        fprintf(stderr, "player: cannot read the library %s\n", opt.library);
        return false;
    }
    return true;
}

/* 1: imported now, 0: in the library already, -1: not written. */
static int import_item(const char *id)
{
    if (has_id(&library, id))
        return 0;
    if (fprintf(library_file, "%s\n", id) < 0 || fflush(library_file) != 0) {
        fprintf(stderr, "player: cannot write the library %s: %s\n", opt.library, strerror(errno));
        return -1;
    }
    if (!add_id(&library, id)) {
        fprintf(stderr, "player: out of memory\n");
        return -1;
    }
    return 1;
}

/* ---- batches ---------------------------------------------------------------- */

/* JavaScript's truth, which the worker's page scripts test: a missing
 * member, null, false, 0 (also 0.0) and "" are false; anything else is
 * true, "0", "false", {} and [] included. */
static bool truthy(json_t *v)
{
    if (!v || json_is_null(v) || json_is_false(v))
        return false;
    if (json_is_number(v))
        return json_number_value(v) != 0;
    if (json_is_string(v))
        return json_string_length(v) > 0;
    return true;
}

/* The worker's rule (the guide's "usable"): an object with a true id and
 * video, and no true imagePost, isAd, privateItem or isLive. */
static bool usable(json_t *item)
{
    return json_is_object(item) && truthy(json_object_get(item, "id"))
        && truthy(json_object_get(item, "video")) && !truthy(json_object_get(item, "imagePost"))
        && !truthy(json_object_get(item, "isAd")) && !truthy(json_object_get(item, "privateItem"))
        && !truthy(json_object_get(item, "isLive"));
}

/* The id as the library keeps it: the service sends a string; a number is
 * kept as its decimal text. False when it does not fit. */
static bool id_text(json_t *id, char *out, size_t size)
{
    int n;
    if (json_is_string(id))
        n = snprintf(out, size, "%s", json_string_value(id));
    else if (json_is_integer(id))
        n = snprintf(out, size, "%" JSON_INTEGER_FORMAT, json_integer_value(id));
    else
        n = snprintf(out, size, "%.17g", json_number_value(id));
    return n > 0 && (size_t)n < size;
}

/* The current epoch, and the usable items of it ("progress" counts them
 * all, whether the library had them or not). */
static char epoch[80];
static struct id_set epoch_ids;
static unsigned batches;

/* Imports one claimed batch file. False when it must be kept to be tried
 * again (the library could not be written); a file that is no item list is
 * reported and dropped. */
static bool import_batch(const char *path, const char *name)
{
    json_error_t error;
    json_t *root = json_load_file(path, 0, &error);
    json_t *list = json_object_get(root, "itemList");
    if (!json_is_array(list))
        list = json_object_get(root, "item_list");
    if (!json_is_array(list)) {
        fprintf(stderr, "player: %s is no item list: %s\n", name,
                root ? "no itemList array" : error.text);
        json_decref(root);
        return true;
    }
    unsigned fresh = 0;
    bool ok = true;
    size_t i;
    json_t *item;
    json_array_foreach(list, i, item)
    {
        if (!usable(item))
            continue;
        char id[256];
        if (!id_text(json_object_get(item, "id"), id, sizeof id)) {
            fprintf(stderr, "player: %s: an id longer than %zu bytes, left out\n", name,
                    sizeof id - 1);
            continue;
        }
        int imported = import_item(id);
        if (imported < 0 || (!has_id(&epoch_ids, id) && !add_id(&epoch_ids, id))) {
            ok = false;
            break;
        }
        fresh += (unsigned)imported;
    }
    json_decref(root);
    if (ok) {
        batches++;
        printf("player: %s imported: %u new items (%zu in the library)\n", name, fresh,
               library.count);
    }
    return ok;
}

/* Batch files are found by listing the directory (the numbers are ring
 * slots, and they go on across sessions) and taken oldest first. Each is
 * claimed by renaming it to ".player-NAME" before it is read: the worker
 * may write the same name again at any moment. prefix selects the files:
 * "batch-" for the programs' new batches, ".player-batch-" for claimed ones
 * that a player which stopped halfway left behind. */
struct found_file {
    char name[64];
    struct timespec mtime;
};

static int older_first(const void *a, const void *b)
{
    const struct timespec *x = &((const struct found_file *)a)->mtime;
    const struct timespec *y = &((const struct found_file *)b)->mtime;
    if (x->tv_sec != y->tv_sec)
        return x->tv_sec < y->tv_sec ? -1 : 1;
    return (x->tv_nsec > y->tv_nsec) - (x->tv_nsec < y->tv_nsec);
}

static bool is_batch_name(const char *name, const char *prefix)
{
    size_t p = strlen(prefix);
    unsigned number;
    int end = 0;
    return strncmp(name, prefix, p) == 0 && sscanf(name + p, "%u.json%n", &number, &end) == 1
        && end > 0 && name[p + (size_t)end] == '\0' && strlen(name) < 64;
}

static size_t list_batches(const char *prefix, struct found_file *found, size_t max)
{
    DIR *d = opendir(opt.dir);
    if (!d) {
        fprintf(stderr, "player: cannot list %s: %s\n", opt.dir, strerror(errno));
        return 0;
    }
    size_t n = 0;
    for (struct dirent *e; n < max && (e = readdir(d));) {
        char path[4096];
        struct stat st;
        if (!is_batch_name(e->d_name, prefix) || !session_path(path, sizeof path, "", e->d_name)
            || stat(path, &st) != 0)
            continue;
        snprintf(found[n].name, sizeof found[n].name, "%s", e->d_name);
        found[n++].mtime = st.st_mtim;
    }
    closedir(d);
    qsort(found, n, sizeof *found, older_first);
    return n;
}

static void import_batches(const char *prefix)
{
    struct found_file found[64];
    size_t n = list_batches(prefix, found, 64);
    for (size_t i = 0; i < n; i++) {
        const char *name = found[i].name;
        bool claim = strcmp(prefix, "batch-") == 0;
        char path[4096], claimed[4096];
        if (!session_path(path, sizeof path, "", name)
            || !session_path(claimed, sizeof claimed, claim ? ".player-" : "", name))
            continue;
        if (claim && rename(path, claimed) != 0)
            continue; /* gone: a new session deleted it */
        if (import_batch(claimed, name) && unlink(claimed) != 0)
            fprintf(stderr, "player: cannot remove %s: %s\n", claimed, strerror(errno));
    }
}

/* New batches, and claimed ones left from before (kept when the library
 * could not be written). */
static void import_all_batches(void)
{
    import_batches(".player-batch-");
    import_batches("batch-");
}

/* ---- the programs ----------------------------------------------------------- */

enum which { WORKER, LOGIN };

static struct {
    enum which which;
    pid_t pid;             /* 0: none runs */
    char epoch_before[80]; /* "epoch" when it was started */
    bool up;               /* its own epoch is there: the files are its own */
    char state[16];
    struct timespec state_written; /* "state" is written anew at every probe */
    unsigned signed_out_probes;    /* rewrites in a row saying login, verify or otp */
    char heartbeat[24];
    double heartbeat_since;
    unsigned restarts; /* in a row, without a hand-over or a batch */
    bool logout_sent;  /* "logout-complete" not there yet */
    bool show_sent;    /* "ui-hidden" not gone yet */
    bool handoff_failed_told;
    bool last_end_orderly; /* how the last program ended */
} run;

static const char *program_name(enum which which)
{
    return which == WORKER ? "collection-worker" : "basic-login";
}

/* The child's environment: the player's own, with ZV_WEB_SESSION_DIR (and
 * ZV_WEB_HEADLESS for a headless basic-login) set. Built for the child, so
 * the player's own environment stays as it is. Free the array (only). */
static char **child_environment(char *session_entry, char *headless_entry)
{
    size_t n = 0;
    while (environ[n])
        n++;
    char **envp = calloc(n + 3, sizeof *envp);
    if (!envp)
        return NULL;
    size_t k = 0;
    for (size_t i = 0; i < n; i++)
        if (strncmp(environ[i], "ZV_WEB_SESSION_DIR=", 19) != 0
            && (!headless_entry || strncmp(environ[i], "ZV_WEB_HEADLESS=", 16) != 0))
            envp[k++] = environ[i];
    envp[k++] = session_entry;
    if (headless_entry)
        envp[k++] = headless_entry;
    return envp;
}

static bool start_program(enum which which)
{
    const char *path = which == WORKER ? opt.worker : opt.login;
    char *session_entry = NULL;
    if (asprintf(&session_entry, "ZV_WEB_SESSION_DIR=%s", opt.dir) < 0) {
        fprintf(stderr, "player: out of memory\n");
        return false;
    }
    char headless[] = "ZV_WEB_HEADLESS=1";
    char **envp =
        child_environment(session_entry, which == LOGIN && opt.login_headless ? headless : NULL);
    pid_t pid = envp ? fork() : -1;
    if (pid == 0) {
        char *argv[] = {(char *)path, NULL};
        execve(path, argv, envp);
        dprintf(2, "player: cannot start %s: %s\n", path, strerror(errno));
        _exit(127);
    }
    int error = errno;
    free(envp);
    free(session_entry);
    if (pid < 0) {
        fprintf(stderr, "player: cannot start %s: %s\n", path, strerror(error));
        run.last_end_orderly = false;
        return false;
    }
    run.which = which;
    run.pid = pid;
    /* Until its own epoch appears, every file is the program before's. */
    read_key("epoch", run.epoch_before, sizeof run.epoch_before);
    run.up = false;
    run.state[0] = run.heartbeat[0] = '\0';
    run.signed_out_probes = 0;
    run.logout_sent = run.show_sent = run.handoff_failed_told = false;
    printf("player: %s started\n", program_name(which));
    return true;
}

/* The exit statuses of the guide. Those but 0 are failed starts:
 * starting again cannot help. Any other status, or a signal, is a crash. */
static const struct {
    int code;
    const char *meaning;
} exit_statuses[] = {
    {0, "orderly end"},
    {2, "SDL could not start: check the display"},
    {3, "no window: check the display server"},
    {4, "no renderer: check the GL driver"},
    {5, "no font for the keyboard: set ZV_LOGIN_FONT"},
    {6, "no display: check the WPE WebKit installation"},
    {20, "bad ZV_SERVICE_HOST or ZV_SERVICE_DOMAIN"},
    {21, "content filter not saved: check XDG_CACHE_HOME"},
    {127, "could not be started"},
};

/* The meaning of a known exit status, or NULL for a crash. */
static const char *exit_meaning(int code)
{
    for (size_t i = 0; i < sizeof exit_statuses / sizeof exit_statuses[0]; i++)
        if (exit_statuses[i].code == code)
            return exit_statuses[i].meaning;
    return NULL;
}

/* Reports how the program ended; true for an orderly end. A SIGTERM the
 * player sent counts as one even when the program was killed by it: it
 * came before the program could handle it. */
static bool report_end(int status, bool stopped_by_us)
{
    const char *name = program_name(run.which);
    run.pid = 0;
    if (WIFEXITED(status)) {
        const char *meaning = exit_meaning(WEXITSTATUS(status));
        printf("player: %s ended: exit status %d (%s)\n", name, WEXITSTATUS(status),
               meaning ? meaning : "a crash: see its last lines on standard error");
        run.last_end_orderly = WEXITSTATUS(status) == 0;
    } else {
        run.last_end_orderly = stopped_by_us && WTERMSIG(status) == SIGTERM;
        printf("player: %s ended: signal %d (%s)\n", name, WTERMSIG(status),
               run.last_end_orderly ? "orderly end: our SIGTERM came early"
                                    : "a crash, or our SIGKILL");
    }
    return run.last_end_orderly;
}

/* SIGTERM, then SIGKILL when it has not ended STOP_WAIT_S later. True when
 * it ended in order. */
static bool stop_program(void)
{
    if (!run.pid)
        return true;
    if (kill(run.pid, SIGTERM) != 0)
        fprintf(stderr, "player: SIGTERM to %s: %s\n", program_name(run.which), strerror(errno));
    double deadline = now_s() + STOP_WAIT_S;
    int status;
    pid_t ended;
    while ((ended = waitpid(run.pid, &status, WNOHANG)) == 0 && now_s() < deadline)
        sleep_s(0.05);
    if (ended == 0) {
        fprintf(stderr, "player: %s still runs %.0f s after SIGTERM: SIGKILL\n",
                program_name(run.which), STOP_WAIT_S);
        if (kill(run.pid, SIGKILL) != 0)
            fprintf(stderr, "player: SIGKILL: %s\n", strerror(errno));
        while ((ended = waitpid(run.pid, &status, 0)) < 0 && errno == EINTR)
            ;
    }
    if (ended < 0) {
        fprintf(stderr, "player: waiting for %s: %s\n", program_name(run.which), strerror(errno));
        run.pid = 0;
        return false;
    }
    return report_end(status, true);
}

/* Stops the running program and starts `which`, after importing every batch
 * still there: a new worker deletes them. */
static bool switch_to(enum which which)
{
    stop_program();
    import_all_batches();
    return start_program(which);
}

/* ---- commands ----------------------------------------------------------------- */

static unsigned serial;
static double last_next;
static unsigned nexts;

/* A command is obeyed when the file's content changes: each carries a
 * serial number after its line. */
static bool send_command(const char *command)
{
    char text[64];
    if (snprintf(text, sizeof text, "%s\n%d-%u\n", command, (int)getpid(), ++serial) < 0
        || !write_key("command", text))
        return false;
    printf("player: sent %s\n", command);
    return true;
}

/* The user's request. A logout is seen complete when "logout-complete"
 * appears, so an earlier one is deleted first. */
static void user_command(const char *line)
{
    if (strcmp(line, "quit") == 0) {
        stop_requested = 1;
    } else if (strcmp(line, "show") != 0 && strcmp(line, "hide") != 0
               && strcmp(line, "logout") != 0) {
        fprintf(stderr, "player: unknown request \"%s\" (show, hide, logout, quit)\n", line);
    } else if (!run.pid || !run.up) {
        fprintf(stderr, "player: no program to send %s to yet\n", line);
    } else if (strcmp(line, "logout") == 0) {
        char path[4096];
        if (session_path(path, sizeof path, "", "logout-complete") && unlink(path) != 0
            && errno != ENOENT)
            fprintf(stderr, "player: cannot remove %s: %s\n", path, strerror(errno));
        run.logout_sent = send_command("logout");
    } else if (strcmp(line, "show") == 0) {
        run.show_sent = send_command("show");
    } else {
        send_command(line);
    }
}

static char input[256];
static size_t input_length;
static bool input_open = true;

/* Waits up to POLL_MS for the user's lines on standard input and obeys
 * whole ones. */
static void wait_for_user(void)
{
    struct pollfd p = {0, POLLIN, 0};
    int ready = poll(&p, input_open ? 1 : 0, POLL_MS);
    if (ready <= 0 || !(p.revents & (POLLIN | POLLHUP)))
        return;
    ssize_t n = read(0, input + input_length, sizeof input - 1 - input_length);
    if (n == 0 || (n < 0 && errno != EINTR))
        input_open = false; /* no more requests: the player goes on */
    if (n <= 0)
        return;
    input_length += (size_t)n;
    input[input_length] = '\0';
    char *nl;
    while ((nl = strchr(input, '\n'))) {
        *nl = '\0';
        user_command(input);
        input_length -= (size_t)(nl + 1 - input);
        memmove(input, nl + 1, input_length + 1);
    }
    if (input_length == sizeof input - 1)
        input_length = 0; /* a line too long for any request */
}

/* ---- one step of the session ---------------------------------------------------- */

static bool signed_out(void)
{
    return strcmp(run.state, "login") == 0 || strcmp(run.state, "verify") == 0
        || strcmp(run.state, "otp") == 0;
}

/* When "state" was last written (zero when it is missing). */
static struct timespec state_written(void)
{
    char path[4096];
    struct stat st;
    if (!session_path(path, sizeof path, "", "state") || stat(path, &st) != 0)
        return (struct timespec){0, 0};
    return st.st_mtim;
}

/* The files as the running program leaves them: its epoch, "state" (and
 * how many probes in a row said it is signed out) and "heartbeat". */
static void read_session(void)
{
    char text[80];
    if (read_key("epoch", text, sizeof text) && strcmp(text, epoch) != 0) {
        /* A new session (a program's start, a logout): its count starts at
         * zero; the library still imports nothing twice. */
        snprintf(epoch, sizeof epoch, "%s", text);
        clear_ids(&epoch_ids);
        printf("player: session %s\n", epoch);
    }
    struct timespec written = state_written();
    if (!run.up && strcmp(epoch, run.epoch_before) != 0) {
        run.up = true;
        run.heartbeat_since = now_s();
        run.state_written = written; /* written at the start, before any probe */
    }
    if (!run.up)
        return;
    if (read_key("state", text, sizeof text) && strlen(text) < sizeof run.state
        && strcmp(text, run.state) != 0) {
        snprintf(run.state, sizeof run.state, "%s", text);
        printf("player: state %s\n", run.state);
    }
    if (written.tv_sec != run.state_written.tv_sec
        || written.tv_nsec != run.state_written.tv_nsec) {
        run.state_written = written;
        run.signed_out_probes = signed_out() ? run.signed_out_probes + 1 : 0;
    }
    if (read_key("heartbeat", text, sizeof text) && strcmp(text, run.heartbeat) != 0) {
        snprintf(run.heartbeat, sizeof run.heartbeat, "%.23s", text);
        run.heartbeat_since = now_s();
    }
}

static void write_progress(void)
{
    static char written[128];
    char progress[128];
    snprintf(progress, sizeof progress, "%s\n%zu\n", epoch, epoch_ids.count);
    if (strcmp(progress, written) != 0 && write_key("progress", progress))
        snprintf(written, sizeof written, "%s", progress);
}

/* The worker: progress, "next" while idle, and basic-login when the user
 * must sign in: its probes keep saying so (counted once a logout has
 * completed). */
static void worker_step(void)
{
    write_progress();
    if (run.logout_sent && key_is("logout-complete", "1")) {
        run.logout_sent = false;
        run.signed_out_probes = 0;
        printf("player: signed out\n");
    }
    if (!run.logout_sent && run.signed_out_probes >= SIGNED_OUT_PROBES) {
        printf("player: not signed in: basic-login for the user\n");
        switch_to(LOGIN);
        return;
    }
    if (run.show_sent && !key_is("ui-hidden", "1"))
        run.show_sent = false;
    /* An idle feed ("ready" and "ui-hidden" 1, both staying through later
     * passes) waits for "next"; one sent too early is dropped, so it is sent
     * every 2 s. Never over the user's "show" or "logout" before the worker
     * has taken it (a busy worker may read "command" seconds late): the new
     * file would replace it unread. */
    if (!run.logout_sent && !run.show_sent && strcmp(run.state, "ready") == 0
        && key_is("ui-hidden", "1") && now_s() - last_next >= NEXT_EVERY_S
        && send_command("next")) {
        last_next = now_s();
        nexts++;
    }
}

/* basic-login: its batches are imported but no "progress" is written, so
 * that it makes no feed pass and no item list is on its way at the
 * hand-over. */
static void login_step(void)
{
    if (!run.handoff_failed_told && key_is("login-handoff-failed", "1")) {
        run.handoff_failed_told = true;
        fprintf(stderr, "player: basic-login's hand-over failed; the user may try again\n");
    }
    if (strcmp(run.state, "ready") == 0 && key_is("ui-hidden", "1")) {
        printf("player: signed in: handed over to the worker\n");
        run.restarts = 0;
        switch_to(WORKER);
    }
}

/* A program that ended by itself: restarted after a crash; false when the
 * player should end. */
static bool program_ended(int status)
{
    enum which which = run.which;
    bool orderly = report_end(status, false);
    import_all_batches();
    if (which == LOGIN && orderly) {
        printf("player: the user left the sign-in\n");
        return false;
    }
    bool failed_start = WIFEXITED(status) && exit_meaning(WEXITSTATUS(status));
    if (failed_start || ++run.restarts > MAX_RESTARTS)
        return false;
    sleep_s(1);
    return start_program(which);
}

/* False when the player should end. */
static bool session_step(void)
{
    if (!run.pid)
        return false;
    int status;
    pid_t ended = waitpid(run.pid, &status, WNOHANG);
    if (ended == run.pid)
        return program_ended(status);
    if (ended < 0) {
        fprintf(stderr, "player: waitpid: %s\n", strerror(errno));
        return false;
    }
    read_session();
    unsigned before = batches;
    import_batches("batch-");
    if (batches > before)
        run.restarts = 0; /* it works */
    if (!run.up)
        return true;
    if (now_s() - run.heartbeat_since > HEARTBEAT_STALE_S) {
        fprintf(stderr, "player: %s wrote no heartbeat for %.0f s: restarting it\n",
                program_name(run.which), HEARTBEAT_STALE_S);
        if (++run.restarts > MAX_RESTARTS)
            return false;
        return switch_to(run.which);
    }
    if (run.which == WORKER)
        worker_step();
    else
        login_step();
    return run.pid != 0;
}

/* ---- main ------------------------------------------------------------------------ */

static bool set_up(void)
{
    if (mkdir(opt.dir, 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "player: cannot create %s: %s\n", opt.dir, strerror(errno));
        return false;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    struct sigaction sa = {.sa_handler = on_signal};
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGINT, &sa, NULL) != 0 || sigaction(SIGTERM, &sa, NULL) != 0) {
        fprintf(stderr, "player: sigaction: %s\n", strerror(errno));
        return false;
    }
    return open_library();
}

int main(int argc, char **argv)
{
    int status = parse_options(argc, argv);
    if (status)
        return status;
    if (!set_up())
        return 1;
    import_all_batches(); /* what an earlier run of the player left */
    double started = now_s();
    bool go_on = start_program(WORKER);
    while (go_on && !stop_requested) {
        if (opt.duration > 0 && now_s() - started >= opt.duration)
            break;
        if (opt.items && library.count >= opt.items)
            break;
        go_on = session_step();
        wait_for_user();
    }
    bool orderly = run.pid ? stop_program() : run.last_end_orderly;
    import_all_batches();
    printf("player: done: batches=%u items=%zu nexts=%u\n", batches, library.count, nexts);
    bool closed = fclose(library_file) == 0;
    clear_ids(&library);
    clear_ids(&epoch_ids);
    return orderly && closed ? 0 : 1;
}
