#include "batch_check.h"

#include <cstdint>
#include <cstring>

#include <glib.h>

namespace {

// Deeper texts are refused: real item lists nest a dozen levels, and
// common JSON readers give up not much further than this.
constexpr unsigned max_depth = 512;

// Keys longer than this, escaped, cannot spell "item_list".
constexpr size_t max_escaped_key = 64;

enum class member { other, item_list_camel, item_list_snake };

struct reader {
    const unsigned char *p;
    const unsigned char *end;

    bool at_end() const { return p >= end; }
    unsigned char peek() const { return p < end ? *p : 0; }
    void skip_space()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            p++;
    }
    bool take(unsigned char c)
    {
        if (peek() != c)
            return false;
        p++;
        return true;
    }
};

bool is_hex(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// An escape after its backslash; `decoded` gets the character when it is
// ASCII, else 0xff (no key we look for has other characters).
bool take_escape(reader &r, unsigned char *decoded)
{
    static const char simple[] = "\"\\/bfnrt";
    static const char meaning[] = "\"\\/\b\f\n\r\t";
    unsigned char c = r.peek();
    if (const char *at = c ? strchr(simple, c) : nullptr) {
        *decoded = (unsigned char)meaning[at - simple];
        r.p++;
        return true;
    }
    if (c != 'u' || r.end - r.p < 5)
        return false;
    unsigned code = 0;
    for (int i = 1; i <= 4; i++) {
        if (!is_hex(r.p[i]))
            return false;
        code = code * 16 + hex_value(r.p[i]);
    }
    *decoded = code < 0x80 ? (unsigned char)code : 0xff;
    r.p += 5;
    return true;
}

// Whether none of the eight bytes at p ends a plain run: no quote, no
// backslash, no control character and nothing outside ASCII.
bool plain_word(const unsigned char *p)
{
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t w;
    memcpy(&w, p, sizeof w);
    auto has_zero = [](uint64_t x) { return (x - ones) & ~x & highs; };
    uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    return !((w & highs) | below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')));
}

// A string after its opening quote. With `key`, also which member it names.
bool take_string(reader &r, member *key)
{
    const unsigned char *start = r.p;
    bool escaped = false;
    for (;;) {
        // The plain run: most of a batch is ASCII text without escapes,
        // passed over eight bytes at a time.
        while (r.end - r.p >= 8 && plain_word(r.p))
            r.p += 8;
        while (r.p < r.end && *r.p >= 0x20 && *r.p < 0x80 && *r.p != '"' && *r.p != '\\')
            r.p++;
        if (r.at_end())
            return false;
        unsigned char c = *r.p;
        if (c == '"')
            break;
        if (c < 0x20)
            return false;
        if (c == '\\') {
            r.p++;
            unsigned char ignored;
            if (!take_escape(r, &ignored))
                return false;
            escaped = true;
        } else {
            // Outside ASCII: one whole character, as GLib validates it (no
            // overlong forms, no surrogates, nothing past U+10FFFF).
            gunichar ch = g_utf8_get_char_validated((const char *)r.p, r.end - r.p);
            if (ch == (gunichar)-1 || ch == (gunichar)-2)
                return false;
            r.p = (const unsigned char *)g_utf8_next_char(r.p);
        }
    }
    const unsigned char *stop = r.p++;
    if (!key)
        return true;

    // The key as a reader sees it: escapes decoded.
    unsigned char name[max_escaped_key];
    size_t n = 0;
    if (!escaped) {
        n = (size_t)(stop - start);
        if (n > sizeof name)
            n = 0;
        else
            memcpy(name, start, n);
    } else if ((size_t)(stop - start) <= sizeof name) {
        reader k{start, stop};
        while (!k.at_end()) {
            if (k.take('\\'))
                take_escape(k, &name[n++]);  // checked above
            else
                name[n++] = *k.p++;
        }
    }
    *key = member::other;
    if (n == 8 && memcmp(name, "itemList", 8) == 0)
        *key = member::item_list_camel;
    else if (n == 9 && memcmp(name, "item_list", 9) == 0)
        *key = member::item_list_snake;
    return true;
}

bool take_digits(reader &r)
{
    const unsigned char *start = r.p;
    while (r.p < r.end && *r.p >= '0' && *r.p <= '9')
        r.p++;
    return r.p > start;
}

bool take_number(reader &r)
{
    r.take('-');
    if (r.take('0')) {
        if (r.peek() >= '0' && r.peek() <= '9')
            return false;
    } else if (!take_digits(r)) {
        return false;
    }
    if (r.take('.') && !take_digits(r))
        return false;
    if (r.take('e') || r.take('E')) {
        if (!r.take('+'))
            r.take('-');
        if (!take_digits(r))
            return false;
    }
    return true;
}

bool take_word(reader &r, const char *word)
{
    size_t n = strlen(word);
    if ((size_t)(r.end - r.p) < n || memcmp(r.p, word, n) != 0)
        return false;
    r.p += n;
    return true;
}

// Where the list members of the outermost object stand.
enum class list_seen { absent, array, other };

}  // namespace

batch_fault check_batch(const char *data, size_t length)
{
    reader r{(const unsigned char *)data, (const unsigned char *)data + length};
    bool in_object[max_depth];  // per open container: object, else array
    unsigned depth = 0;
    list_seen camel = list_seen::absent, snake = list_seen::absent;
    list_seen *pending = nullptr;  // the member whose value comes next
    r.skip_space();
    bool object = r.peek() == '{';

    for (;;) {
        // A value.
        r.skip_space();
        if (pending) {
            *pending = r.peek() == '[' ? list_seen::array : list_seen::other;
            pending = nullptr;
        }
        unsigned char c = r.peek();
        bool opened = false;
        if (c == '{' || c == '[') {
            if (depth == max_depth)
                return batch_fault::not_json;
            r.p++;
            in_object[depth++] = c == '{';
            r.skip_space();
            if (!r.take(c == '{' ? '}' : ']'))
                opened = true;
            else
                depth--;
        } else if (c == '"') {
            r.p++;
            if (!take_string(r, nullptr))
                return batch_fault::not_json;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            if (!take_number(r))
                return batch_fault::not_json;
        } else if (!take_word(r, "true") && !take_word(r, "false") && !take_word(r, "null")) {
            return batch_fault::not_json;
        }

        // After a value (or at the start of an opened container's first
        // member): a separator, the next key, or closing brackets.
        bool next_value = false;
        while (!next_value) {
            r.skip_space();
            if (depth == 0) {
                if (!r.at_end())
                    return batch_fault::not_json;
                if (!object)
                    return batch_fault::not_an_object;
                if (camel == list_seen::absent && snake == list_seen::absent)
                    return batch_fault::no_item_list;
                if (camel == list_seen::other || snake == list_seen::other)
                    return batch_fault::item_list_not_an_array;
                return batch_fault::none;
            }
            bool obj = in_object[depth - 1];
            if (!opened) {
                if (r.take(obj ? '}' : ']')) {
                    depth--;
                    continue;
                }
                if (!r.take(','))
                    return batch_fault::not_json;
                r.skip_space();
            }
            opened = false;
            if (obj) {
                member key = member::other;
                if (!r.take('"') || !take_string(r, depth == 1 ? &key : nullptr))
                    return batch_fault::not_json;
                r.skip_space();
                if (!r.take(':'))
                    return batch_fault::not_json;
                if (key == member::item_list_camel)
                    pending = &camel;
                else if (key == member::item_list_snake)
                    pending = &snake;
            }
            next_value = true;
        }
    }
}

const char *batch_fault_name(batch_fault fault)
{
    switch (fault) {
    case batch_fault::none: return "none";
    case batch_fault::not_json: return "not-json";
    case batch_fault::not_an_object: return "not-an-object";
    case batch_fault::no_item_list: return "no-item-list";
    case batch_fault::item_list_not_an_array: return "item-list-not-an-array";
    }
    return "unknown";
}
