// Runs a program as a child process the way its real callers do, with
// standard input from a buffer or a file and both output streams captured.
#pragma once

#include <string>
#include <vector>

struct child_result {
    bool started = false;
    int wait_status = 0;          // as from waitpid
    std::string out;              // standard output
    std::string err;              // standard error
    long long stdin_offset = -1;  // how far the child read its standard input
                                  // (meaningful for a regular file; -1 for a pipe)
    bool exited(int code) const;
    bool signalled(int sig) const;
    std::string describe() const;  // for failure messages
};

struct child_options {
    std::string stdin_data;        // used when stdin_path is empty
    std::string stdin_path;        // a file (or device) for standard input
    std::string stdout_path;       // when set, standard output goes there
    std::vector<std::string> env;  // NAME=VALUE entries added to (or replacing) the inherited ones
};

child_result run_child(const std::vector<std::string> &argv, const child_options &opts = {});

// Directory of the test programs and the built deliverables.
std::string build_path(const std::string &relative);
