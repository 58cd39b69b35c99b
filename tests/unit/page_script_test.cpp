// Values spliced into page scripts come back from the script engine
// exactly as they went in.

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "page_script.h"
#include "service.h"
#include "session_files.h"
#include "settings.h"
#include "worker_fixture.h"

namespace {

// Builds script source from C++ values and hands it to JavaScriptCore, so that quoting is judged
// by the engine as well as by exact text. The later tests fill a collector template from settings
// and a session file, through a fixture that first puts a following-page configuration in place.
// Each of them changes some settings or the file, fills the template and compares the whole text
// or one field cut out of it. Filling takes only the template as an argument, so the settings must
// be in place before the call.
std::string evaluate_string(const std::string &expression)
{
    g_autoptr(JSCContext) context = jsc_context_new();
    g_autoptr(JSCValue) value = jsc_context_evaluate(context, expression.data(), expression.size());
    // A script that throws or gives something else than a string ends in this marker, so the
    // comparison fails with a readable text.
    if (!value || !jsc_value_is_string(value))
        return "<not a string>";
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    gsize n = 0;
    const char *data = (const char *)g_bytes_get_data(bytes, &n);
    // GBytes may hand out a null pointer when it holds no bytes, and std::string must not be built
    // from null; the empty text depends on this.
    return std::string(data ? data : "", n);
}

// One UTF-8 encoded code point (no surrogates).
std::string utf8(uint32_t c)
{
    char buf[8];
    // No terminator is written, so the returned length has to set the string's size.
    int n = g_unichar_to_utf8(c, buf);
    return std::string(buf, n);
}

TEST(QuoteScriptString, RoundTripsThroughTheScriptEngine)
{
    std::vector<std::string> texts = {
        "",
        "plain",
        "ẩm thực \"\\\n",
        "\"",
        "\\",
        "'single' `back`",
        "</script>",
        "\r\t\x01\x1f\x7f",
        "\u2028\u2029",
        "emoji 🎵",
        "${x}",
    };
    std::string all_controls;
    // Starts at 1 because the text is passed on as a C string, which a NUL would end early.
    for (int c = 1; c < 0x20; c++)
        all_controls += (char)c;
    texts.push_back(all_controls);

    // A fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> any(1, 0x10FFFF);
    std::uniform_int_distribution<uint32_t> small(1, 0x7F);
    for (int i = 0; i < 200; i++) {
        std::string t;
        for (int j = 0; j < 20; j++) {
            // Odd positions draw from ASCII: quotes, backslashes and controls would hardly ever
            // come up among the 1,114,111 values of the wide range.
            uint32_t c = (j % 2) ? small(rng) : any(rng);
            // Surrogates have no valid UTF-8 form and could not come back unchanged.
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
    // The line feed, below 0x20, gets a four-digit hex escape, while 0x7f passes through as it is.
    EXPECT_STREQ(q, "\"a\\\"b\\\\c\\u000ad\x7f\"");
    g_autofree char *empty = quote_script_string(nullptr);
    EXPECT_STREQ(empty, "\"\"");
}

TEST(BuildPageScript, FeedHookCarriesTheGenerationAndTheServiceValues)
{
    // The largest 32-bit unsigned value: formatted as signed it would reach the script as -1 and
    // miss the text looked for below.
    set_generation_for_test(4294967295u);
    g_autofree char *script = build_page_script();
    EXPECT_EQ(strstr(script, "__ZV_"), nullptr);
    EXPECT_NE(strstr(script, "var generation = 4294967295;"), nullptr);
    g_autofree char *max_body = g_strdup_printf("var MAX_BODY = %zu;", max_answer_bytes);
    EXPECT_NE(strstr(script, max_body), nullptr);
    for (const char *const *path = feed_list_paths; *path; path++)
        EXPECT_NE(strstr(script, *path), nullptr) << *path;
    // It parses as a script.
    g_autoptr(JSCContext) context = jsc_context_new();
    JSCException *error = nullptr;
    // Only the syntax is checked. The script is not run, so the bare context needs none of the
    // objects a page would offer.
    EXPECT_EQ(jsc_context_check_syntax(context, script, -1, JSC_CHECK_SYNTAX_MODE_SCRIPT, nullptr,
                                       1, &error),
              JSC_CHECK_SYNTAX_RESULT_SUCCESS);
    g_clear_object(&error);
    set_generation_for_test(0);
}

}  // namespace

namespace {

// The collector's settings as they reach the script, through a template
// that shows every placeholder.
class CollectorTemplate : public WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        set_setting("ZV_TIKTOK_SEARCH", "1");
        set_setting("ZV_WEB_SESSION_DIR", dir.c_str());
        set_setting("ZV_WEB_START_URL", "https://www.zelvaron.test/following");
        set_setting("ZV_COLLECTION_KIND", "following");
        set_generation_for_test(7);
    }
    void TearDown() override
    {
        for (const char *name : {"ZV_WEB_START_URL", "ZV_SEARCH_SKIP_IDS", "ZV_COLLECTION_CURSOR"})
            set_setting(name, nullptr);
        WorkerFixture::TearDown();
    }
    std::string fill()
    {
        // The cursor stands twice to show that each occurrence is replaced. The resume URL must
        // stay last, because field() reads it to the end of the text.
        g_autofree char *text = fill_collector_template(
            "g=__ZV_GENERATION__ k='__ZV_KIND__' s='__ZV_SKIP__' sel=__ZV_SELECT__ "
            "c='__ZV_CURSOR__' c2='__ZV_CURSOR__' o=__ZV_SERVICE_ORIGIN__ r=__ZV_RESUME_URL__");
        return text;
    }
    std::string field(const std::string &text, const std::string &name)
    {
        // The leading space keeps a short name from matching the tail of a longer one; the first
        // field has no space before it and is looked for at position 0. With "g=7 k='following'
        // s=''", "k" gives 'following' with its quotes.
        size_t at = text.find(" " + name + "=");
        if (at == std::string::npos)
            at = text.find(name + "=") == 0 ? 0 : std::string::npos;
        if (at == std::string::npos)
            return "<none>";
        at = text.find('=', at) + 1;
        size_t end = name == "r" ? text.size() : text.find(' ', at);
        return text.substr(at, end - at);
    }
};

TEST_F(CollectorTemplate, EveryPlaceholderIsFilled)
{
    // The empty entry between the two commas is accepted and passed on unchanged.
    set_setting("ZV_SEARCH_SKIP_IDS", "123,,456");
    set_setting("ZV_COLLECTION_CURSOR", "1700000000000000000");
    set_setting("ZV_SEARCH_SELECT", "1");
    EXPECT_EQ(fill(),
              "g=7 k='following' s='123,,456' sel=true c='1700000000000000000' "
              "c2='1700000000000000000' o=\"https://www.zelvaron.test\" r=\"\"");
}

// A program's own collector gets the first four settings and nothing else.
TEST_F(CollectorTemplate, AnOwnTemplateGetsOnlyTheFourSettings)
{
    set_setting("ZV_SEARCH_SKIP_IDS", "123,,456");
    set_setting("ZV_COLLECTION_CURSOR", "1700000000000000000");
    set_setting("ZV_SEARCH_SELECT", "1");
    g_autofree char *text = fill_own_collector_template(
        "g=__ZV_GENERATION__ k='__ZV_KIND__' s='__ZV_SKIP__' sel=__ZV_SELECT__ "
        "c='__ZV_CURSOR__' o=__ZV_SERVICE_ORIGIN__ r=__ZV_RESUME_URL__ g2=__ZV_GENERATION__");
    // The cursor is set, yet its placeholder stays as written, while both uses of the generation
    // are filled.
    EXPECT_STREQ(text,
                 "g=7 k='following' s='123,,456' sel=true "
                 "c='__ZV_CURSOR__' o=__ZV_SERVICE_ORIGIN__ r=__ZV_RESUME_URL__ g2=7");
}

TEST_F(CollectorTemplate, KindSkipAndCursorFallBack)
{
    // A value that fails its check is replaced whole by the default, not trimmed: 32 digits make a
    // cursor, 33 give 0. Settings stay in force from row to row, so each row looks only at its own
    // field.
    struct {
        const char *var;
        const char *value;  // none: unset
        const char *field;
        std::string expected;
    } cases[] = {
        {"ZV_COLLECTION_KIND", "friends", "k", "'friends'"},
        {"ZV_COLLECTION_KIND", "Following", "k", "'search'"},
        {"ZV_COLLECTION_KIND", "post", "k", "'search'"},
        {"ZV_COLLECTION_KIND", nullptr, "k", "'search'"},
        {"ZV_SEARCH_SKIP_IDS", "1, 2", "s", "''"},
        {"ZV_SEARCH_SKIP_IDS", nullptr, "s", "''"},
        {"ZV_COLLECTION_CURSOR", "", "c", "'0'"},
        {"ZV_COLLECTION_CURSOR", "+5", "c", "'0'"},
        {"ZV_COLLECTION_CURSOR", "123456789012345678901234567890123", "c", "'0'"},
        {"ZV_COLLECTION_CURSOR", "12345678901234567890123456789012", "c",
         "'12345678901234567890123456789012'"},
        {"ZV_SEARCH_SELECT", "true", "sel", "false"},
    };
    for (const auto &c : cases) {
        if (c.value)
            set_setting(c.var, c.value);
        else
            set_setting(c.var, nullptr);
        EXPECT_EQ(field(fill(), c.field), c.expected) << c.var << "=" << (c.value ? c.value : "");
    }
    std::string skip3000;
    while (skip3000.size() < 3000)
        skip3000 += "1234567890,";
    // 273 copies of eleven characters make 3003, cut here to 3000, the longest list taken. The
    // digit added below keeps the list well formed, so its length alone gets it dropped.
    skip3000.resize(3000);
    set_setting("ZV_SEARCH_SKIP_IDS", skip3000.c_str());
    EXPECT_EQ(field(fill(), "s"), "'" + skip3000 + "'");
    set_setting("ZV_SEARCH_SKIP_IDS", (skip3000 + "1").c_str());
    EXPECT_EQ(field(fill(), "s"), "''");
}

TEST_F(CollectorTemplate, ResumeUrlMustBeThisCollectionsList)
{
    // The table pads this to exactly 32768 and 32769 bytes, the last length accepted and the first
    // refused.
    std::string base = "https://www.zelvaron.test/api/following/item_list/?cursor=5&x=";
    struct {
        std::string content;
        bool used;
    } cases[] = {
        {base + "1", true},
        {base + std::string(32768 - base.size(), 'a'), true},
        {base + std::string(32769 - base.size(), 'a'), false},
        {base + "1\n", false},
        {"https://www.zelvaron.test/api/search/item/full/?q=a", false},
        {"https://other.test/api/following/item_list/", false},
        {"\"+alert(1)+\"", false},
    };
    for (const auto &c : cases) {
        put("collection-resume-url", c.content);
        g_autofree char *quoted = quote_script_string(c.content.c_str());
        // A refused URL leaves an empty quoted string, so the script stays valid either way.
        EXPECT_EQ(field(fill(), "r"), c.used ? std::string(quoted) : "\"\"")
            << c.content.substr(0, 80);
    }
    // A quote in an accepted URL stays inside the string.
    put("collection-resume-url", base + "\"a\\");
    EXPECT_EQ(field(fill(), "r"), "\"" + base + "\\\"a\\\\\"");
}

}  // namespace
