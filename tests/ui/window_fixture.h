// A real SDL window on a private Xvfb with a web view on the SDL platform,
// all in this process: the test drives the event tick through the GLib
// main loop, pushes SDL events or real X input (xdotool), reads the page
// by script evaluation and the screen by screenshots. Pages come from the
// "zvtest:" scheme, so that navigation and history work as on the web.
// Every wait is a condition with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <wpe/webkit.h>

#include "process.h"

using namespace std::chrono_literals;

struct screen_image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool is(int x, int y, int r, int g, int b, int tolerance = 0) const;
    std::string at(int x, int y) const;  // "r,g,b" for messages
};

class window_test : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves html at zvtest://name and loads it; true once loaded.
    bool load_page(const std::string &name, const std::string &html);
    void add_page(const std::string &name, const std::string &html) { (*pages_)[name] = html; }
    // Result of a script as JSON text ("" when it failed or gave no answer
    // within the timeout), in the page's own script world or the named one.
    std::string eval(const std::string &script, const char *world = nullptr,
                     std::chrono::milliseconds timeout = 10s);
    // Runs the main loop until cond holds; false at the deadline.
    bool wait_for(const std::function<bool()> &cond, std::chrono::milliseconds timeout = 10s);
    bool wait_for_eval(const std::string &script, const std::string &want,
                       std::chrono::milliseconds timeout = 10s);

    void push(const SDL_Event &event);
    void press(int button);  // joystick button down and up
    void hat(uint8_t value);
    // Runs xdotool with these arguments on the test's display.
    bool xdotool(const std::vector<std::string> &args);

    screen_image screenshot();
    // Saves the screen as a PNG file; false when that fails.
    bool save_screenshot(const std::string &path);

    std::string display_name;

private:
    child_process xvfb_;
    guint tick_ = 0;
    // Served under "zvtest:", by path; shared with the scheme handler.
    std::shared_ptr<std::map<std::string, std::string>> pages_ =
        std::make_shared<std::map<std::string, std::string>>();
};
