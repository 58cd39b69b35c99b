/*
 * Starts an X server on a display number made from the process id, then polls its Unix socket
 * until a connection succeeds or the server ends.
 */
#include "xvfb.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

bool accepts_connections(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bool connected = connect(fd, (sockaddr *)&address, sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

std::string start_xvfb(child_process &xvfb, const std::string &screen, std::string *error)
{
    // Process ids are unique among the tests running side by side.
    int number = 1000 + getpid() % 30000;
    // Process id 31234 gives 1000 + 1234, display ":2234"; the numbers run from 1000 to 30999.
    std::string display = ":" + std::to_string(number);
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (!xvfb.start({"/usr/bin/Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp",
                     "-nolisten", "local"})) {
        *error = xvfb.error();
        return "";
    }
    // A dead server ends the wait early, so running() is asked again to tell that from success.
    if (!wait_until([&] { return accepts_connections(socket) || !xvfb.running(); },
                    std::chrono::seconds(10))
        || !xvfb.running()) {
        *error = "Xvfb " + display + " did not start: " + xvfb.describe();
        return "";
    }
    return display;
}
