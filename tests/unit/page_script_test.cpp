// Values spliced into page scripts come back from the script engine
// exactly as they went in.

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "page_script.h"
#include "state.h"

namespace {

std::string evaluate_string(const std::string &expression)
{
    g_autoptr(JSCContext) context = jsc_context_new();
    g_autoptr(JSCValue) value = jsc_context_evaluate(context, expression.data(), expression.size());
    if (!value || !jsc_value_is_string(value))
        return "<not a string>";
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    gsize n = 0;
    const char *data = (const char *)g_bytes_get_data(bytes, &n);
    return std::string(data ? data : "", n);
}

// One UTF-8 encoded code point (no surrogates).
std::string utf8(uint32_t c)
{
    char buf[8];
    int n = g_unichar_to_utf8(c, buf);
    return std::string(buf, n);
}

TEST(QuoteScriptString, RoundTripsThroughTheScriptEngine)
{
    std::vector<std::string> texts = {
        "", "plain", "ẩm thực \"\\\n", "\"", "\\", "'single' `back`", "</script>",
        "\r\t\x01\x1f\x7f", "\u2028\u2029", "emoji 🎵", "${x}",
    };
    std::string all_controls;
    for (int c = 1; c < 0x20; c++)
        all_controls += (char)c;
    texts.push_back(all_controls);

    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> any(1, 0x10FFFF);
    std::uniform_int_distribution<uint32_t> small(1, 0x7F);
    for (int i = 0; i < 200; i++) {
        std::string t;
        for (int j = 0; j < 20; j++) {
            uint32_t c = (j % 2) ? small(rng) : any(rng);
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 'x';
            t += utf8(c);
        }
        texts.push_back(t);
    }
    for (const auto &t : texts) {
        g_autofree char *quoted = quote_script_string(t.c_str());
        EXPECT_EQ(evaluate_string(quoted), t) << quoted;
    }
}

TEST(QuoteScriptString, EscapesExactly)
{
    g_autofree char *q = quote_script_string("a\"b\\c\nd\x7f");
    EXPECT_STREQ(q, "\"a\\\"b\\\\c\\u000ad\x7f\"");
    g_autofree char *empty = quote_script_string(nullptr);
    EXPECT_STREQ(empty, "\"\"");
}

TEST(BuildPageScript, FeedHookCarriesTheGeneration)
{
    worker.generation = 4294967295u;
    g_autofree char *script = build_page_script();
    EXPECT_EQ(strstr(script, "__ZV_GENERATION__"), nullptr);
    EXPECT_NE(strstr(script, "var generation = 4294967295;"), nullptr);
    // It parses as a script.
    g_autoptr(JSCContext) context = jsc_context_new();
    JSCException *error = nullptr;
    EXPECT_EQ(jsc_context_check_syntax(context, script, -1, JSC_CHECK_SYNTAX_MODE_SCRIPT, nullptr,
                                       1, &error),
              JSC_CHECK_SYNTAX_RESULT_SUCCESS);
    g_clear_object(&error);
    worker.generation = 0;
}

}  // namespace
