// A game-pad for tests of the real program: loaded with LD_PRELOAD, it
// attaches one of SDL's virtual joysticks right after SDL_Init (so the
// program finds it as joystick 0) and plays the commands a test appends to
// the file named by ZV_TEST_GAMEPAD, one every 40 ms, from inside
// SDL_PollEvent, each turned into its event at once. The program then sees
// ordinary joystick events. SDL is looked up, not linked, so that the web
// engine's helper processes, which inherit LD_PRELOAD, do not load it.
//
// Commands, one per line:
//   down N / up N     joystick button N
//   press N           button N down, then up
//   hat V             hat 0 to V (SDL_HAT_* bits; 0 centres it)
//   tap V             hat 0 to V, then centred
//   wait MS           nothing for MS milliseconds
// Once everything read so far has been played, the number of lines read
// is written to the file named ZV_TEST_GAMEPAD with ".played" appended.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include <SDL.h>

namespace {

constexpr long step_ms = 40;

struct action {
    char kind;  // 'd' down, 'u' up, 'h' hat, 'w' wait
    int value;
    long wait_ms;
};

SDL_Joystick *pad = nullptr;
std::string pending_text;
off_t read_offset = 0;
unsigned lines_read = 0, lines_reported = 0;
std::deque<action> queue;
long next_due_ms = 0;

template <typename F>
F sdl(const char *name)
{
    return (F)dlsym(RTLD_NEXT, name);
}

long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void attach()
{
    static auto attach_virtual =
        sdl<int (*)(SDL_JoystickType, int, int, int)>("SDL_JoystickAttachVirtual");
    static auto open_joystick = sdl<SDL_Joystick *(*)(int)>("SDL_JoystickOpen");
    int index = attach_virtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 8, 1);
    if (index < 0 || !(pad = open_joystick(index)))
        fprintf(stderr, "[gamepad-shim] no virtual joystick\n");
}

void queue_line(const char *line)
{
    char word[16] = "";
    int value = 0;
    if (sscanf(line, "%15s %d", word, &value) != 2)
        return;
    if (strcmp(word, "down") == 0)
        queue.push_back({'d', value, 0});
    else if (strcmp(word, "up") == 0)
        queue.push_back({'u', value, 0});
    else if (strcmp(word, "press") == 0) {
        queue.push_back({'d', value, 0});
        queue.push_back({'u', value, 0});
    } else if (strcmp(word, "hat") == 0)
        queue.push_back({'h', value, 0});
    else if (strcmp(word, "tap") == 0) {
        queue.push_back({'h', value, 0});
        queue.push_back({'h', 0, 0});
    } else if (strcmp(word, "wait") == 0)
        queue.push_back({'w', 0, value});
}

// New whole lines appended to the command file since the last look.
void read_commands()
{
    const char *path = getenv("ZV_TEST_GAMEPAD");
    if (!path)
        return;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[4096];
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof buffer, read_offset)) > 0) {
        pending_text.append(buffer, (size_t)n);
        read_offset += n;
    }
    close(fd);
    size_t end;
    while ((end = pending_text.find('\n')) != std::string::npos) {
        queue_line(pending_text.substr(0, end).c_str());
        lines_read++;
        pending_text.erase(0, end + 1);
    }
}

void report_played()
{
    if (lines_reported == lines_read)
        return;
    lines_reported = lines_read;
    std::string path = std::string(getenv("ZV_TEST_GAMEPAD")) + ".played";
    std::string temporary = path + ".tmp";
    if (FILE *f = fopen(temporary.c_str(), "we")) {
        fprintf(f, "%u\n", lines_read);
        fclose(f);
        rename(temporary.c_str(), path.c_str());
    }
}

void play_due()
{
    long now = now_ms();
    if (!pad || now < next_due_ms)
        return;
    if (queue.empty())
        read_commands();
    if (queue.empty()) {
        report_played();
        next_due_ms = now + step_ms;  // look at the file again a step later
        return;
    }
    static auto set_button =
        sdl<int (*)(SDL_Joystick *, int, Uint8)>("SDL_JoystickSetVirtualButton");
    static auto set_hat = sdl<int (*)(SDL_Joystick *, int, Uint8)>("SDL_JoystickSetVirtualHat");
    static auto update = sdl<void (*)()>("SDL_JoystickUpdate");
    action a = queue.front();
    queue.pop_front();
    switch (a.kind) {
    case 'd': set_button(pad, a.value, SDL_PRESSED); break;
    case 'u': set_button(pad, a.value, SDL_RELEASED); break;
    case 'h': set_hat(pad, 0, (Uint8)a.value); break;
    default: break;
    }
    // A virtual joystick's change becomes an event only when SDL next
    // updates its joysticks, which SDL_PollEvent does once per round of
    // polls, not on every call. A busy program can take a step's time
    // between two calls of one round: without this update the next step
    // (the release of a press, the centring of a tap) could come before
    // SDL looked, and the press or tap would never be seen.
    update();
    next_due_ms = now + (a.kind == 'w' ? a.wait_ms : step_ms);
}

}  // namespace

// The web engine's helper processes need no game-pad.
__attribute__((constructor)) void keep_to_this_process() { unsetenv("LD_PRELOAD"); }

extern "C" int SDL_Init(Uint32 flags)
{
    static auto real = sdl<int (*)(Uint32)>("SDL_Init");
    int status = real(flags);
    if (status == 0 && (flags & SDL_INIT_JOYSTICK) && !pad)
        attach();
    return status;
}

extern "C" int SDL_PollEvent(SDL_Event *event)
{
    static auto real = sdl<int (*)(SDL_Event *)>("SDL_PollEvent");
    play_due();
    return real(event);
}
