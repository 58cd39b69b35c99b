// The page script the worker injects, and the quoting of every value that
// is spliced into script text.
#pragma once

#include <cstddef>

// A double-quoted script string literal that evaluates to exactly `text`
// (UTF-8). Free with g_free.
char *quote_script_string(const char *text);
char *quote_script_bytes(const char *text, size_t length);

// The page script for the current generation and environment. Free with
// g_free.
char *build_page_script();

// The worker's collector template with its placeholders filled from the
// environment and the session directory. Free with g_free.
char *fill_collector_template(const char *template_text);

// A program's own collector template: only the generation, the collection
// kind, the skip list and the select switch, in this order, with the
// worker's values. Free with g_free.
char *fill_own_collector_template(const char *template_text);

// Replaces every occurrence of `placeholder` in `text`. Free with g_free.
char *replace_placeholder(const char *text, const char *placeholder, const char *value);
