// A program that is slow with its events, for the game-pad shim's test:
// each round of polls finds two events of its own queued besides what the
// shim plays, and each event takes it longer than one of the shim's steps,
// as a busy program's do. It counts the presses of button A and the taps
// of the hat to the right that reach it, and prints them once the shim has
// played every line of its command file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <SDL.h>

namespace {

constexpr Uint32 handling_ms = 50;  // longer than the shim's 40 ms step

int lines_played(const std::string &path)
{
    std::ifstream in(path);
    int n = 0;
    return in >> n ? n : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *commands = getenv("ZV_TEST_GAMEPAD");
    if (argc != 2 || !commands) {
        fprintf(stderr, "usage: ZV_TEST_GAMEPAD=FILE gamepad_probe LINES\n");
        return 2;
    }
    const int lines = atoi(argv[1]);
    if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "gamepad_probe: SDL_Init failed: %s\n", SDL_GetError());
        return 2;
    }
    const std::string played = std::string(commands) + ".played";
    int presses = 0, taps = 0;
    // One more round once everything was played, for what it left queued.
    for (int rounds_after = -1; rounds_after < 1;) {
        SDL_Event own{};
        own.type = SDL_USEREVENT;
        SDL_PushEvent(&own);
        SDL_PushEvent(&own);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_JOYBUTTONDOWN && e.jbutton.button == 1)
                presses++;
            if (e.type == SDL_JOYHATMOTION && e.jhat.value == SDL_HAT_RIGHT)
                taps++;
            SDL_Delay(handling_ms);
        }
        if (rounds_after >= 0 || lines_played(played) >= lines)
            rounds_after++;
        SDL_Delay(10);
    }
    printf("presses=%d taps=%d\n", presses, taps);
    SDL_Quit();
    return 0;
}
