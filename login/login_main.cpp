// basic-login: the visible sign-in browser the player starts. The web core
// of the worker (earlier form) in a full-screen SDL window driven by the
// game-pad; it hands over to the feed once signed in and hides itself when
// the cookies are exported. ZV_WEB_HEADLESS=1 runs it without any window.

#include "login_program.h"
#include "web_program.h"

int main(int argc, char **argv) { return run_web_program(login_program, argc, argv); }
