#include "page_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <glib.h>

#include "classify.h"
#include "page_scripts.h"
#include "profile.h"
#include "run.h"
#include "service.h"
#include "session_files.h"
#include "settings.h"

char *quote_script_bytes(const char *text, size_t length)
{
    GString *s = g_string_sized_new(length + 2);
    g_string_append_c(s, '"');
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\') {
            g_string_append_c(s, '\\');
            g_string_append_c(s, (char)c);
        } else if (c < 0x20) {
            g_string_append_printf(s, "\\u%04x", c);
        } else {
            g_string_append_c(s, (char)c);
        }
    }
    g_string_append_c(s, '"');
    return g_string_free(s, FALSE);
}

char *quote_script_string(const char *text)
{
    return quote_script_bytes(text ? text : "", text ? strlen(text) : 0);
}

char *replace_placeholder(const char *text, const char *placeholder, const char *value)
{
    g_auto(GStrv) pieces = g_strsplit(text, placeholder, -1);
    return g_strjoinv(value, pieces);
}

namespace {

struct placeholder_value {
    const char *placeholder;
    const char *value;
};

// Replaces each placeholder in turn. Takes `text`; free the result.
char *replace_each(char *text, std::initializer_list<placeholder_value> steps)
{
    for (const auto &step : steps) {
        char *next = replace_placeholder(text, step.placeholder, step.value);
        g_free(text);
        text = next;
    }
    return text;
}

constexpr size_t max_skip_bytes = 3000;
constexpr size_t max_cursor_bytes = 32;

bool only_chars(const char *s, const char *allowed) { return strspn(s, allowed) == strlen(s); }

const char *collection_kind()
{
    const char *kind = settings.collection_kind;
    if (g_strcmp0(kind, "following") == 0 || g_strcmp0(kind, "friends") == 0)
        return kind;
    return "search";
}

const char *skip_ids()
{
    const char *skip = settings.skip_ids;
    if (skip && strlen(skip) <= max_skip_bytes && only_chars(skip, "0123456789,"))
        return skip;
    return "";
}

const char *start_cursor()
{
    const char *cursor = settings.collection_cursor;
    if (cursor && *cursor && strlen(cursor) <= max_cursor_bytes && only_chars(cursor, "0123456789"))
        return cursor;
    return "0";
}

// The item-list URL a continuation run resumes from: the player leaves it
// in the session directory; it must be one line and belong to the start
// page's collection.
char *resume_url()
{
    // The setting, not run_session_dir(): the first page script is built
    // before the directory is opened.
    const char *dir = settings.session_dir;
    if (!dir || !*dir)
        return g_strdup("");
    g_autofree char *path = g_build_filename(dir, "collection-resume-url", nullptr);
    size_t length = 0;
    g_autofree char *text = read_small_file(path, max_url_bytes, &length);
    if (!text || strlen(text) != length || strpbrk(text, "\r\n")
        || !is_collection_endpoint(text, settings.start_url))
        return g_strdup("");
    return g_steal_pointer(&text);
}

// The service's limits and endpoints the page scripts share with the
// worker (service.h). Takes `text`.
char *fill_service_values(char *text)
{
    g_autoptr(GString) paths = g_string_new("[");
    for (const char *const *path = feed_list_paths; *path; path++) {
        g_autofree char *quoted = quote_script_string(*path);
        g_string_append_printf(paths, "%s%s", path == feed_list_paths ? "" : ",", quoted);
    }
    g_string_append_c(paths, ']');
    char max_answer[24];
    snprintf(max_answer, sizeof max_answer, "%zu", max_answer_bytes);
    return replace_each(
        text, {{"__ZV_MAX_ANSWER__", max_answer}, {"__ZV_FEED_LIST_PATHS__", paths->str}});
}

}  // namespace

char *build_page_script()
{
    if (settings.collection_mode) {
        if (profile.own_collector_template)
            return fill_own_collector_template(profile.own_collector_template);
        return fill_collector_template(profile.collector_edition >= 10 ? zv_script_collector
                                                                       : zv_script_collector9);
    }
    char generation[16];
    snprintf(generation, sizeof generation, "%u", current_generation());
    return fill_service_values(
        replace_placeholder(zv_script_feed_hook, "__ZV_GENERATION__", generation));
}

char *fill_own_collector_template(const char *template_text)
{
    char generation[16];
    snprintf(generation, sizeof generation, "%u", current_generation());
    char *text =
        fill_service_values(replace_placeholder(template_text, "__ZV_GENERATION__", generation));
    return replace_each(text,
                        {{"__ZV_KIND__", collection_kind()},
                         {"__ZV_SKIP__", skip_ids()},
                         {"__ZV_SELECT__", settings.select_mode ? "true" : "false"}});
}

char *fill_collector_template(const char *template_text)
{
    char *text = fill_own_collector_template(template_text);

    // The earlier edition neither resumes nor reads a start cursor.
    bool resumes = profile.collection_records;
    g_autofree char *origin = quote_script_string(service_origin());
    g_autofree char *resume_text = resumes ? resume_url() : g_strdup("");
    g_autofree char *resume = quote_script_string(resume_text);
    // Free text comes last: the values before it hold only digits, commas
    // and fixed words, so no substituted value can contain a placeholder.
    return replace_each(text,
                        {{"__ZV_CURSOR__", resumes ? start_cursor() : "0"},
                         {"__ZV_SERVICE_ORIGIN__", origin},
                         {"__ZV_RESUME_URL__", resume}});
}
