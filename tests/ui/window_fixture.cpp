#include "window_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZV_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define ZV_LEAK_CHECKS 1
#endif
#endif

#include "evaluation.h"
#include "event_loop.h"
#include "login_ui.h"
#include "present.h"
#include "reset.h"
#include "run.h"
#include "run_child.h"
#include "state_changes.h"
#include "ui_state.h"
#include "ui_window.h"
#include "xvfb.h"

namespace {

constexpr char font_path[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char hint[] =
    "ZELVARON LOGIN | A: click  D-pad: pointer  L/R: scroll  X: QR  SELECT: return";

// The pages belong to the fixture and to the web context's scheme handler
// alike: a context kept alive past the test (by an evaluation still on its
// way) serves from them, not from a fixture that is gone.
using page_map = std::map<std::string, std::string>;

void serve_page(WebKitURISchemeRequest *request, gpointer data)
{
    const page_map &pages = **(std::shared_ptr<page_map> *)data;
    const char *path = webkit_uri_scheme_request_get_path(request);
    auto it = pages.find(path ? path : "");
    if (it == pages.end()) {
        g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page");
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(
        g_strdup(it->second.c_str()), it->second.size(), g_free);
    webkit_uri_scheme_request_finish(request, stream, it->second.size(), "text/html");
}

void release_pages(gpointer data) { delete (std::shared_ptr<page_map> *)data; }

std::string shell_quote(const std::string &s)
{
    g_autofree char *q = g_shell_quote(s.c_str());
    return q;
}

}  // namespace

bool screen_image::is(int x, int y, int r, int g, int b, int tolerance) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    const uint8_t *p = &rgb[((size_t)y * width + x) * 3];
    return abs(p[0] - r) <= tolerance && abs(p[1] - g) <= tolerance && abs(p[2] - b) <= tolerance;
}

std::string screen_image::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return "outside";
    const uint8_t *p = &rgb[((size_t)y * width + x) * 3];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

void window_test::SetUp()
{
    // A display of our own, so tests can run side by side.
    std::string error;
    display_name = start_xvfb(xvfb_, "1024x768x24", &error);
    ASSERT_FALSE(display_name.empty()) << error;
    setenv("DISPLAY", display_name.c_str(), 1);
    reset_web_core();

    ui_window_options options{"Zelvaron UI test", font_path, hint, false, web_ui_callbacks()};
    ASSERT_EQ(open_web_window(options), 0) << SDL_GetError();
    start_ui(true);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    // A web context of the view's own, as the programs make: the default
    // one lives as long as the process.
    g_autoptr(WebKitWebContext) context = webkit_web_context_new();
    run_set_web_view(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "display", run_display(), "web-context",
                                     context, "settings", settings, nullptr)));
    webkit_web_context_register_uri_scheme(webkit_web_view_get_context(run_web_view()), "zvtest",
                                           serve_page, new std::shared_ptr<page_map>(pages_),
                                           release_pages);
    set_view_height(ui_screen_height());
    wpe_view_map(run_wpe_view());
    wpe_view_focus_in(run_wpe_view());
    run_set_main_loop(g_main_loop_new(nullptr, FALSE));
    tick_ = g_timeout_add(event_tick_ms, event_tick, nullptr);

    // WebKit makes state for the life of the process (fifteen allocations
    // of 24 bytes, never freed) when the UI process handles the first
    // reply of a script evaluation. One trivial evaluation, left out of
    // leak checking, makes it here, so the tests' own evaluations are
    // checked whole.
#ifdef ZV_LEAK_CHECKS
    __lsan_disable();
#endif
    // The first answer waits for the web process to start, which takes long
    // on a busy machine.
    std::string warm = eval("0", nullptr, 60s);
#ifdef ZV_LEAK_CHECKS
    __lsan_enable();
#endif
    ASSERT_EQ(warm, "0") << "the web process did not answer its first evaluation";
}

void window_test::TearDown()
{
    if (tick_)
        g_source_remove(tick_);
    // As the program's release does, with the window the fixture opened.
    release_run_view();
    ui_close_window();
    reset_web_core();
    xvfb_.stop(2s);
}

bool window_test::wait_for(const std::function<bool()> &cond, std::chrono::milliseconds timeout)
{
    // Between two looks at the condition (which may block, as a
    // screenshot does) the loop runs for a slice of time as the program's
    // would, so that timers made overdue by the look do not starve the
    // idle-priority presentation. The slice lasts at least as long as the
    // look did: on a busy machine a screenshot takes a second or more, and
    // 20 ms of loop after each would bring the page's frames to the screen
    // many times more slowly than the program does.
    using clock = std::chrono::steady_clock;
    auto deadline = wait_deadline(timeout);
    guint wake = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = false;
    for (;;) {
        auto look_start = clock::now();
        held = cond();
        auto look_end = clock::now();
        if (held || look_end > deadline)
            break;
        auto slice_end = look_end + std::max<clock::duration>(20ms, look_end - look_start);
        while (clock::now() < slice_end)
            g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(wake);
    return held;
}

bool window_test::load_page(const std::string &name, const std::string &html)
{
    add_page("/" + name, html);
    std::string uri = "zvtest:///" + name;
    webkit_web_view_load_uri(run_web_view(), uri.c_str());
    return wait_for(
        [&] {
            return !webkit_web_view_is_loading(run_web_view())
                && g_strcmp0(webkit_web_view_get_uri(run_web_view()), uri.c_str()) == 0;
        },
        20s);
}

std::string window_test::eval(const std::string &script, const char *world,
                              std::chrono::milliseconds timeout)
{
    auto answer = start_evaluation(run_web_view(), script, world, nullptr);
    wait_for([&] { return answer->done; }, timeout);
    return answer->done ? answer->json : "";
}

bool window_test::wait_for_eval(const std::string &script, const std::string &want,
                                std::chrono::milliseconds timeout)
{
    std::string last;
    bool ok = wait_for([&] { return (last = eval(script)) == want; }, timeout);
    if (!ok)
        ADD_FAILURE() << script << " gave " << last << ", want " << want;
    return ok;
}

void window_test::push(const SDL_Event &event)
{
    SDL_Event copy = event;
    SDL_PushEvent(&copy);
}

void window_test::press(int button)
{
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.button = (Uint8)button;
    e.jbutton.state = SDL_PRESSED;
    push(e);
    e.type = SDL_JOYBUTTONUP;
    e.jbutton.state = SDL_RELEASED;
    push(e);
}

void window_test::hat(uint8_t value)
{
    SDL_Event e{};
    e.type = SDL_JOYHATMOTION;
    e.jhat.value = value;
    push(e);
}

bool window_test::xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    child_result r = run_child(argv);
    return r.exited(0);
}

screen_image window_test::screenshot()
{
    screen_image image;
    child_result r =
        run_child({"/bin/sh", "-c",
                   "xwd -root -silent -display " + display_name + " | xwdtopnm 2>/dev/null"});
    const std::string &ppm = r.out;
    int maxval = 0, consumed = 0;
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxval, &consumed) != 3
        || maxval != 255)
        return screen_image{};
    size_t start = consumed + 1;  // one white-space byte ends the header
    size_t size = (size_t)image.width * image.height * 3;
    if (ppm.size() < start + size)
        return screen_image{};
    image.rgb.assign(ppm.begin() + start, ppm.begin() + start + size);
    return image;
}

bool window_test::save_screenshot(const std::string &path)
{
    child_result r = run_child({"/bin/sh", "-c",
                                "xwd -root -silent -display " + display_name
                                    + " | xwdtopnm 2>/dev/null | pnmtopng > " + shell_quote(path)});
    return r.exited(0);
}
