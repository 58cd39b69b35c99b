// A page that records what the worker asks of it, in place of a web view.
#pragma once

#include <string>
#include <vector>

struct fake_page_record {
    std::string uri = "https://www.zelvaron.test/foryou";
    std::vector<std::string> loads;
    std::vector<std::string> evaluations;  // source names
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
