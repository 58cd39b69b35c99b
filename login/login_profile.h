// basic-login's profile of the web core: the earlier form, without the
// collection records, observers, probes and direct read of the current
// worker, and with a collector template of its own.
#pragma once

#include "login_scripts.h"
#include "profile.h"

constexpr web_profile login_profile = {
    .collector_edition = 9,
    .own_collector_template = zv_script_login_collector,
};
