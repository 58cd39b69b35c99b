#include "state.h"

#include "state_probe.h"

worker_state worker;

bool has_session() { return worker.cookies_exported && page_ready() && worker.session_cookie; }

bool signed_in() { return has_session() && !login_required(); }
