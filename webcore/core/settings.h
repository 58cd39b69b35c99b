// Service settings and environment switches.
//
// The service host (the web host with its www label), the service domain
// (the bare domain, also the cookie domain) and the service origin come from
// ZV_SERVICE_HOST and ZV_SERVICE_DOMAIN, defaulting to the real service.
#pragma once

// False (with a message for the user in *error, to be freed) when a
// setting is not a plain DNS host name. Checked once at start.
bool service_settings_valid(char **error);

const char *service_host();
const char *service_domain();
const char *service_origin();  // "https://" + service host

// True only for the exact value "1".
bool env_switch(const char *name);
// True when the variable is set at all, even to the empty string.
bool env_is_set(const char *name);

// Exit status of a run refused for bad service settings.
constexpr int exit_bad_settings = 20;
