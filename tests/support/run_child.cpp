/*
 * Runs a program to its end and returns its wait status and output. Each standard stream of the
 * child is an open file, by default a temporary one without a name, so the parent can simply wait
 * first and read afterwards: there is no pipe that could fill up and block the child. Parent and
 * child share the file offsets, which lets run_child see how far the input was read and makes
 * read_all rewind before reading.
 */
#include "run_child.h"

#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char **environ;

namespace {

std::string read_all(int fd)
{
    std::string s;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, n);
    return s;
}

int temp_file()
{
    char name[] = "/tmp/zv-child-XXXXXX";
    int fd = mkstemp(name);
    // The open descriptor keeps the file alive without its name, so nothing is left in /tmp even
    // when the test dies.
    if (fd >= 0)
        unlink(name);
    return fd;
}

}  // namespace

bool child_result::exited(int code) const
{
    return started && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code;
}

bool child_result::signalled(int sig) const
{
    return started && WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == sig;
}

std::string child_result::describe() const
{
    std::ostringstream s;
    if (!started)
        s << "not started";
    else if (WIFEXITED(wait_status))
        s << "exit status " << WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        s << "signal " << WTERMSIG(wait_status);
    s << "; stderr: " << err.substr(0, 2000);
    return s.str();
}

child_result run_child(const std::vector<std::string> &argv, const child_options &opts)
{
    child_result r;
    int in = -1;
    if (!opts.stdin_path.empty()) {
        in = open(opts.stdin_path.c_str(), O_RDONLY);
    } else {
        in = temp_file();
        // A short write counts as a failure too, so the child never runs on cut-off input.
        if (in >= 0 && !opts.stdin_data.empty()
            && write(in, opts.stdin_data.data(), opts.stdin_data.size())
                != (ssize_t)opts.stdin_data.size()) {
            close(in);
            in = -1;
        }
        if (in >= 0)
            lseek(in, 0, SEEK_SET);
    }
    int out = opts.stdout_path.empty() ? temp_file() : open(opts.stdout_path.c_str(), O_WRONLY);
    int err = temp_file();
    if (in < 0 || out < 0 || err < 0) {
        r.err = std::string("cannot prepare the child's files: ") + strerror(errno);
        return r;
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in, 0);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_adddup2(&fa, err, 2);

    std::vector<char *> args = spawn_array(argv);
    // `envp` holds pointers into `env`, so `env` must stay a variable that outlives the spawn.
    std::vector<std::string> env = child_environment({}, opts.env);
    std::vector<char *> envp = spawn_array(env);

    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0) {
        while (waitpid(pid, &r.wait_status, 0) < 0 && errno == EINTR) {
        }
        r.started = true;
        // The child's reads moved this shared offset: 10 bytes read from a 40-byte file give 10.
        r.stdin_offset = lseek(in, 0, SEEK_CUR);
        if (opts.stdout_path.empty())
            r.out = read_all(out);
        r.err = read_all(err);
    } else {
        // posix_spawn returns its error number, so the reason comes from `rc` and not from errno.
        r.err = std::string("cannot start ") + argv[0] + ": " + strerror(rc);
    }
    close(in);
    close(out);
    close(err);
    return r;
}

std::string build_path(const std::string &relative)
{
    const char *dir = getenv("ZV_BUILD_ROOT");
    return std::string(dir ? dir : ZV_DEFAULT_BUILD_ROOT) + "/" + relative;
}
