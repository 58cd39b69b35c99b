/*
 * Turns bytes into double-quoted script string literals and puts the worker's generation into the
 * feed hook's text. Each returned string is the caller's to g_free.
 */
#include "page_script.h"

#include <cstdio>
#include <cstring>

#include <glib.h>

#include "page_scripts.h"
#include "state.h"

char *quote_script_bytes(const char *text, size_t length)
{
    GString *s = g_string_sized_new(length + 2);
    g_string_append_c(s, '"');
    for (size_t i = 0; i < length; i++) {
        // Unsigned, since UTF-8 bytes above 0x7f could otherwise be negative and fall into the
        // control character branch.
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
    // Splitting and joining replaces every occurrence; a text without the placeholder comes back
    // as a copy.
    g_auto(GStrv) pieces = g_strsplit(text, placeholder, -1);
    return g_strjoinv(value, pieces);
}

char *build_page_script()
{
    char generation[16];
    snprintf(generation, sizeof generation, "%u", worker.generation);
    return replace_placeholder(zv_script_feed_hook, "__ZV_GENERATION__", generation);
}
