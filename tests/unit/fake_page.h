// A page that records what the worker asks of it, in place of a web view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct fake_page_record {
    std::string uri = "https://www.zelvaron.test/foryou";
    std::vector<std::string> loads;
    std::vector<std::string> evaluations;  // source names
    std::vector<int64_t> evaluated_at_us;  // the test clock at each evaluation
    // How long each look at the page's address and each mapping of the view
    // takes: the test clock moves on by it, as on a busy device.
    int64_t call_us = 0;
    int cookie_requests = 0;
    int clears = 0;
    int terminations = 0;
    int stops = 0;
    int maps = 0;
};

extern fake_page_record fake;

// Installs the fake page (and a fresh record); restore_page puts the
// WebKit-backed table back.
void install_fake_page();
void restore_page();
