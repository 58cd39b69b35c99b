/*
 * Builds the usage text in one growing string: synopsis, wrapped description, settings rows,
 * status rows, note. Both tables take two passes, the first to measure the widest label and the
 * second to print through append_row, which leaves the line breaking to append_wrapped. Widths are
 * counted in bytes, so text beyond ASCII wraps earlier than it looks.
 */
#include "program_help.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <glib.h>

#include "self_checks.h"
#include "settings.h"
#include "startup_failure.h"

namespace {

constexpr size_t line_width = 79;

// Appends `text` word by word from `column`, breaking lines before
// line_width; each new line begins with `indent` spaces.
void append_wrapped(GString *out, const char *text, size_t column, size_t indent)
{
    g_auto(GStrv) words = g_strsplit(text, " ", -1);
    bool line_start = true;
    for (char **w = words; *w; w++) {
        size_t length = strlen(*w);
        // The first word of a line is never moved down, so one wider than the line overflows
        // instead of leaving an empty line. At column 75 a word of 3 ends exactly at 79 and stays;
        // a word of 4 would reach 80 and wraps.
        if (!line_start && column + 1 + length > line_width) {
            g_string_append_printf(out, "\n%*s", (int)indent, "");
            column = indent;
            line_start = true;
        }
        if (!line_start) {
            g_string_append_c(out, ' ');
            column++;
        }
        g_string_append(out, *w);
        column += length;
        line_start = false;
    }
    g_string_append_c(out, '\n');
}

// "  LABEL  text": the labels padded to one column, the text wrapped
// under itself.
void append_row(GString *out, const char *label, size_t label_width, const char *text)
{
    // The label's padding already holds the gap before the text, because callers add 2 to the
    // widest label. The text therefore starts at column 2 + label_width, which is also its indent.
    g_string_append_printf(out, "  %-*s", (int)label_width, label);
    append_wrapped(out, text, 2 + label_width, 2 + label_width);
}

void append_settings(GString *out, unsigned program)
{
    size_t width = 0;
    for (unsigned i = 0; i < setting_variable_count; i++) {
        if (setting_variables[i].help & program)
            width = std::max(width, strlen(setting_variables[i].name) + 2);
    }
    // The width is zero only when no row carries the program's bit; the heading is then left out
    // too.
    if (!width)
        return;
    g_string_append(out, "\nSettings (environment):\n");
    for (unsigned i = 0; i < setting_variable_count; i++) {
        const setting_variable &v = setting_variables[i];
        if (!(v.help & program))
            continue;
        g_autofree char *text = v.default_value
            ? g_strdup_printf("%s (default: %s)", v.meaning, v.default_value)
            : g_strdup(v.meaning);
        append_row(out, v.name, width, text);
    }
}

void append_statuses(GString *out, const program_help &help, const exit_status_row *shared,
                     size_t shared_count)
{
    std::vector<exit_status_row> rows;
    for (const exit_status_row &row : help.statuses) {
        if (!row.meaning)
            break;
        rows.push_back(row);
    }
    // The default of no shared rows, a null pointer with count 0, inserts nothing.
    rows.insert(rows.end(), shared, shared + shared_count);
    // Stable, so that where a program's own row and a shared one have the same status, the
    // program's comes first.
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const exit_status_row &a, const exit_status_row &b) { return a.status < b.status; });
    size_t width = 0;
    // With no buffer, snprintf only returns the length: status 7 gives 1 and 13 gives 2, so the
    // column is 4 wide when 13 is the longest.
    for (const exit_status_row &row : rows)
        width = std::max(width, (size_t)snprintf(nullptr, 0, "%d", row.status) + 2);
    g_string_append(out, "\nExit status:\n");
    for (const exit_status_row &row : rows) {
        char status[16];
        snprintf(status, sizeof status, "%d", row.status);
        append_row(out, status, width, row.meaning);
    }
}

}  // namespace

const exit_status_row web_exit_statuses[] = {
    {exit_filter, "self-test: the content filter did not compile"},
    {exit_temp_dir, "self-test: no temporary directory could be made"},
    {exit_page_cache, "self-test: the page cache could not be switched off"},
    {exit_headless, "self-test: the headless display could not be connected"},
    {exit_bad_settings, "ZV_SERVICE_HOST or ZV_SERVICE_DOMAIN is not a valid host name"},
    {exit_filter_not_saved, "the content filter could not be saved (XDG_CACHE_HOME)"},
};

const size_t web_exit_status_count = G_N_ELEMENTS(web_exit_statuses);

const char web_help_note[] =
    "A failed start also prints one line on standard error: what failed, why and what to "
    "check. The player's guide (docs/player-guide.md) tells the rest.";

char *format_help(const program_help &help, const exit_status_row *shared, size_t shared_count,
                  const char *note)
{
    GString *out = g_string_new("Usage: ");
    g_string_append(out, help.synopsis);
    g_string_append(out, "\n\n");
    append_wrapped(out, help.description, 0, 0);
    append_settings(out, help.settings);
    append_statuses(out, help, shared, shared_count);
    if (note)
        append_wrapped(out, note, 0, 0);
    return g_string_free(out, FALSE);
}
