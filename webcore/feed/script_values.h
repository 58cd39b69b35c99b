// Reading numbers out of values the page returns or posts, with the
// bounds the worker relies on.
#pragma once

#include <jsc/jsc.h>

// The property converted to an integer when it is a number from 0 to
// `maximum`, else 0.
int read_small_int(JSCValue *object, const char *name, int maximum);

// The property's value when it is finite, integral and within [low, high],
// else `low`; a missing or non-numeric property counts as -1.
int read_bounded_int(JSCValue *object, const char *name, int low, int high);

// The text of a string value as UTF-8, taken whole or not at all: none when
// the value is not a string, is longer than `max` bytes (judged by its
// length before anything is copied), holds a NUL, or does not convert
// completely (a lone surrogate ends the engine's conversion early). The
// text is NUL-terminated; `length` receives its size. Free with g_free.
char *read_string_value(JSCValue *value, size_t max, size_t *length = nullptr);

// A property, or none when the object does not have it.
JSCValue *object_property(JSCValue *object, const char *name);
