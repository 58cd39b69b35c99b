// The programs' settings: every environment variable they read, read once
// at start into one record and checked there. Code reads the record, never
// the environment; tests set the record (set_setting) rather than the
// environment. The same table gives each program's --help its settings.
//
// The service host and domain (ZV_SERVICE_HOST, ZV_SERVICE_DOMAIN) are read
// here and checked; what they mean, with their defaults, is service.h's.
#pragma once

struct settings_record {
    // ZV_WEB_SESSION_DIR. Unset (none): no session, no page script. Set but
    // empty: the page script and the session view run, but no directory is
    // opened, so no key file is written and no tick runs. Otherwise the
    // directory, which session_open opens as run_session_dir().
    char *session_dir = nullptr;
    char *service_host = nullptr;        // ZV_SERVICE_HOST; none: the real service
    char *service_domain = nullptr;      // ZV_SERVICE_DOMAIN; none: the real service
    char *start_url = nullptr;           // ZV_WEB_START_URL
    bool background = false;             // ZV_WEB_BACKGROUND set, even empty
    bool resume_queue = false;           // ZV_WEB_RESUME_QUEUE set, even empty
    bool collection_mode = false;        // ZV_TIKTOK_SEARCH=1
    char *collection_kind = nullptr;     // ZV_COLLECTION_KIND as given
    bool select_mode = false;            // ZV_SEARCH_SELECT=1
    char *skip_ids = nullptr;            // ZV_SEARCH_SKIP_IDS as given
    char *collection_cursor = nullptr;   // ZV_COLLECTION_CURSOR as given
    bool capture_http = false;           // ZV_CAPTURE_HTTP=1
    bool native_warmup = false;          // ZV_NATIVE_WARMUP=1
    bool headless = false;               // ZV_WEB_HEADLESS=1
    char *login_font = nullptr;          // ZV_LOGIN_FONT
    bool capture_memory_probe = false;   // ZV_CAPTURE_MEMORY_PROBE=1
    char *cache_home = nullptr;          // XDG_CACHE_HOME
    char *test_page_limit_mb = nullptr;  // ZV_TEST_PAGE_LIMIT_MB as given
};

extern settings_record settings;

// Which programs' --help lists a row of the settings or exit statuses.
enum setting_help : unsigned {
    help_none = 0,  // test runs only
    help_worker = 1,
    help_login = 2,
    help_ui_view = 4,
};

// One row of the table of variables: its name, its meaning and its default
// as --help says them, where it goes in the record and which programs'
// --help lists it.
struct setting_variable {
    const char *name;
    const char *meaning;
    const char *default_value;     // none: the meaning says what unset means
    char *settings_record::*text;  // the value as given; or else
    bool settings_record::*flag;   // a switch: "1" only, or, when `when_set`, set at all
    bool when_set;
    unsigned help;
};

extern const setting_variable setting_variables[];
extern const unsigned setting_variable_count;

// Fills the record from the environment. False (with a message for the
// user in *error, to be freed, when error is given) when a setting is not
// valid: the program refuses to run (exit_bad_settings).
bool read_settings(char **error);

// Sets one variable's field as the environment would: none is unset. For
// tests; unknown names are a programming error.
void set_setting(const char *name, const char *value);

// Every field back to unset.
void reset_settings();

// Where the content filter is kept when XDG_CACHE_HOME is unset.
constexpr char default_cache_home[] = "/tmp";

// Exit status of a run refused for bad service settings.
constexpr int exit_bad_settings = 20;
