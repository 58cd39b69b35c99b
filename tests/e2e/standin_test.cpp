// The stand-in service on its own: real TLS trusted through the system
// store, the pages and elements the page scripts look for, and the request
// log that the worker tests read.
#include <regex>

#include "harness.h"
#include "run_child.h"

namespace {

// Fetches each URL with Python's default TLS context (the system trust
// store, host name checked); prints "STATUS LENGTH" per URL and stores
// body i in DIR/body-i.
const char *const fetch_script = R"PY(
import sys, ssl, urllib.request, urllib.error
ctx = ssl.create_default_context()
out = sys.argv[1]
for i, url in enumerate(sys.argv[2:]):
    try:
        r = urllib.request.urlopen(url, context=ctx, timeout=20)
        status, body = r.status, r.read()
    except urllib.error.HTTPError as e:
        status, body = e.code, e.read()
    open("%s/body-%d" % (out, i), "wb").write(body)
    print(status, len(body))
)PY";

class standin_test : public e2e_test {
protected:
    // Returns one "STATUS LENGTH" line per URL, in the order given, since the script fetches them
    // one after another. An HTTP error status still yields a line, but a TLS or connection failure
    // ends the script early: the check on its exit fails without stopping the test, and the result
    // may be short. Callers therefore assert the number of lines before they index it.
    std::vector<std::string> fetch(const std::vector<std::string> &urls)
    {
        // With -c, Python's sys.argv[0] is "-c" itself, so dir arrives as argv[1] and the URLs
        // start at argv[2].
        std::vector<std::string> argv = {"/usr/bin/python3", "-c", fetch_script, dir};
        argv.insert(argv.end(), urls.begin(), urls.end());
        child_result r = run_child(argv);
        EXPECT_TRUE(r.exited(0)) << r.describe();
        return split_lines(r.out);
    }
    // Numbering starts at 0 in every fetch and the files are overwritten, so a body must be read
    // before the next fetch replaces it.
    std::string body(int i) { return read_text_file(dir + "/body-" + std::to_string(i)); }
    // Returns standard output untouched, neither trimmed nor split, because callers compare it
    // byte for byte with a served body or measure its size.
    std::string print(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", ZV_STANDIN_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        child_result r = run_child(argv);
        EXPECT_TRUE(r.exited(0)) << r.describe();
        return r.out;
    }
};

TEST_F(standin_test, ServesTheServicePagesOverTlsAndLogsEachRequest)
{
    start_standin({});
    auto lines =
        fetch({"https://www.zelvaron.test/foryou", "https://zelvaron.test/login/qrcode?lang=vi-VN",
               "https://www.zelvaron.test/api/recommend/item_list/?count=12&cursor=3",
               "https://www.zelvaron.test/no/such/page"});
    ASSERT_EQ(lines.size(), 4u);
    // The space belongs to the comparison: it ends the status, and the length after it is left
    // open because it depends on the page.
    EXPECT_EQ(lines[0].substr(0, 4), "200 ");
    EXPECT_EQ(lines[1].substr(0, 4), "200 ");
    EXPECT_EQ(lines[2].substr(0, 4), "200 ");
    EXPECT_EQ(lines[3].substr(0, 4), "404 ");

    std::string feed = body(0);
    for (const char *needle :
         {"<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">"
          "{\"__DEFAULT_SCOPE__\":",
          "\"webapp.foryou\":{\"itemList\":[{", "<div id=\"column-list-container\">",
          "<button type=\"button\" data-e2e=\"feed-navigation-next\">",
          "<script src=\"/static/feed-app.js\">", ">Đăng nhập</button>"})
        EXPECT_NE(feed.find(needle), std::string::npos) << needle;
    // Signed out, the feed must not carry the profile link, the element by which the signed-in
    // cases below recognise a session.
    EXPECT_EQ(feed.find("Profile"), std::string::npos);
    EXPECT_NE(body(1).find(">Đăng nhập</button>"), std::string::npos);
    // The API answer is exactly what --print-page gives for that cursor.
    EXPECT_EQ(body(2), print({"--print-page", "3"}));

    // Four fetches must leave exactly four entries in request order, the 404 included. The client
    // follows redirects, so an unexpected one would show up here as an extra entry.
    auto log = split_lines(request_log());
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].find("\"method\":\"GET\",\"host\":\"www.zelvaron.test\",\"path\":\"/foryou\","
                          "\"query\":\"\",\"status\":200"),
              std::string::npos)
        << log[0];
    EXPECT_NE(log[1].find(
                  "\"host\":\"zelvaron.test\",\"path\":\"/login/qrcode\",\"query\":\"lang=vi-VN\""),
              std::string::npos)
        << log[1];
    EXPECT_NE(log[2].find("\"query\":\"count=12&cursor=3\",\"status\":200"), std::string::npos)
        << log[2];
    EXPECT_NE(log[3].find("\"status\":404"), std::string::npos) << log[3];
}

TEST_F(standin_test, ScenarioSetsTheAnswersAndPlainAfterEndsIt)
{
    // With --plain-after 2 the scenario and the status cover two answers: cursors 0 and 1 get 429,
    // and cursor 2 gets the ordinary page.
    start_standin({"--scenario", "oversize", "--status", "429", "--plain-after", "2"});
    std::string api = "https://www.zelvaron.test/api/prefetch/recommend/item_list/?cursor=";
    auto lines = fetch({api + "0", api + "1", api + "2"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 4), "429 ");
    EXPECT_EQ(lines[1].substr(0, 4), "429 ");
    // Both sides count bytes: the script measures the undecoded body and std::string::size does
    // the same, so non-ASCII text in the items does not skew the comparison. The expected page is
    // printed without the scenario, as the plain answer must be.
    EXPECT_EQ(lines[2], "200 " + std::to_string(print({"--print-page", "2"}).size()));
    EXPECT_EQ(body(2), print({"--print-page", "2"}));

    // without the status, the oversize answer is exactly one byte over 4 MiB
    EXPECT_EQ(print({"--scenario", "oversize", "--print-page", "0"}).size(), 4194305u);
    // 4 * 1024 * 1024 = 4194304, so this scenario lands exactly on the boundary and the oversize
    // one above is the first size past it.
    EXPECT_EQ(print({"--scenario", "body-limit", "--print-page", "0"}).size(), 4194304u);
    // padded by UTF-16 units the body has more bytes (the items are not all ASCII)
    EXPECT_GT(print({"--body-units", "4194304", "--print-page", "0"}).size(), 4194304u);
}

TEST_F(standin_test, ExpectedBatchKeepsTheFirst32UsableEntriesUnchanged)
{
    // 40 usable entries and every kind of unusable one on the page
    std::string page = print({"--scenario", "many", "--print-page", "0"});
    // Shows first that the junk really is on the page. Without this, its absence from the batch
    // below would prove nothing about filtering.
    for (const char *needle : {"\"isAd\":true", "\"imagePost\":{", "\"privateItem\":true",
                               "\"isLive\":true", ",null", "\"id\":\"\""})
        EXPECT_NE(page.find(needle), std::string::npos) << needle;
    EXPECT_EQ(count_of(page, "\"uniqueId\":"), 40u + 6u);  // 40 usable, 6 junk items with authors

    std::string batch = print({"--scenario", "many", "--print-batch", "0"});
    // rfind with position 0 can match only at the very start, so this is a prefix check. The
    // substr offset further down relies on that prefix.
    ASSERT_EQ(batch.rfind("{\"itemList\":[{\"id\":\"", 0), 0u);
    // 40 usable entries go in and 32 come out, so the cap drops 8 that would otherwise qualify.
    EXPECT_EQ(count_of(batch, "\"uniqueId\":"), 32u);
    for (const char *needle :
         {"\"isAd\":true", "\"imagePost\"", "\"privateItem\":true", "\"isLive\":true", "null"})
        EXPECT_EQ(batch.find(needle), std::string::npos) << needle;
    // each kept item appears in the page byte for byte
    size_t first_end = batch.find("},{\"id\":");
    // The match begins at the brace that closes the first item, so first_end is the index of that
    // item's last character.
    ASSERT_NE(first_end, std::string::npos);
    // The opening {"itemList":[ is 13 characters long, so the first item starts at index 13. The
    // length is first_end + 1 - 13 to take in the closing brace: with first_end at 500, that is
    // 488 characters, from 13 to 500.
    EXPECT_NE(page.find(batch.substr(13, first_end + 1 - 13)), std::string::npos);
}

// A browser with a cookie jar: the QR sign-in page, its status polls, the
// session cookies, signed-in pages, the next feed page of a session, and
// the signed-out QR page once the cookies are gone.
const char *const browser_script = R"PY(
import json, re, ssl, sys, time, urllib.request, http.cookiejar
jar = http.cookiejar.CookieJar()
web = urllib.request.build_opener(urllib.request.HTTPSHandler(context=ssl.create_default_context()),
                                  urllib.request.HTTPCookieProcessor(jar))
def get(path):
    return web.open("https://www.zelvaron.test" + path, timeout=20).read().decode()
def scan(seconds):
    page = get("/login/qrcode")
    config = re.search(r'id="zv-login-config" type="application/json">(.*?)</script>', page).group(1)
    token = json.loads(config)["token"]
    seen, deadline = [], time.monotonic() + seconds
    while time.monotonic() < deadline:
        answer = json.loads(get("/passport/qrcode/status/?token=" + token))
        if not seen or seen[-1] != answer["status"]:
            seen.append(answer["status"])
        if answer["status"] == "confirmed":
            seen.append(answer["redirect_url"])
            break
        time.sleep(0.6)  # longer than the whole "scanned" moment: it must be seen all the same
    return " ".join(seen)
print(scan(float(sys.argv[1])))
print(" ".join(sorted("%s@%s" % (c.name, c.domain) for c in jar)))
get("/api/recommend/item_list/?cursor=0")
get("/api/recommend/item_list/?cursor=1")
feed = get("/foryou?lang=vi-VN")
print('>Hồ sơ</a>' in feed, '"startCursor":"2"' in feed, "Bạn đã đăng nhập" in get("/login/qrcode"))
jar.clear()
print("Profile" in get("/foryou"), scan(2))
)PY";

TEST_F(standin_test, QrPageSignsInAfterTheDelayAndClearedCookiesSignOut)
{
    // The code stays "new" for half the delay: long enough, stretched on a
    // busy machine, for the browser's first poll to come in it (0.25 s was
    // missed at a load of 50 on 8 cores).
    double signin_s = test_deadline(1s).count() / 1000.0;
    // Unstretched, the delay is 1 s, so the code stays "new" for 0.5 s. A single scan is allowed,
    // which the last check of this test depends on.
    start_standin(
        {"--scenario", "auto-signin", "--auto-signin", std::to_string(signin_s), "--scans", "1"});
    // The scan may take the browser 5 s after that (stretched too).
    std::string scan_s = std::to_string(signin_s + test_deadline(5s).count() / 1000.0);
    // Unstretched, the script polls for up to 1 + 5 = 6 s. When that time runs out it prints the
    // statuses it has seen so far, so a confirmation that comes too late appears as a shorter
    // first line, not as a hang.
    child_result r = run_child({"/usr/bin/python3", "-c", browser_script, scan_s});
    ASSERT_TRUE(r.exited(0)) << r.describe() << r.err;
    auto lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // The script records a status when it differs from the previous one, so repeated polls
    // collapse into one word. The last word is the redirect address that came with "confirmed".
    EXPECT_EQ(lines[0], "new scanned confirmed /foryou");
    // The script sorts the names, and '@' sorts before '_', which puts sessionid ahead of
    // sessionid_ss. The domain is part of the check: a leading dot marks a cookie set for the
    // whole domain, while zv_lang belongs to the www host alone.
    EXPECT_EQ(lines[1],
              "sessionid@.zelvaron.test sessionid_ss@.zelvaron.test "
              "tt_csrf_token@.zelvaron.test uid_tt@.zelvaron.test zv_lang@www.zelvaron.test "
              "zv_visitor@.zelvaron.test");
    // In order: the profile link is there, the feed page starts at cursor 2 because this session
    // has already taken pages 0 and 1, and the QR page says the browser is signed in.
    EXPECT_EQ(lines[2], "True True True");
    // signed out, and the one scan of this run is used up
    EXPECT_EQ(lines[3], "False new");
}

// The account sign-in as the form and code page make it: missing fields,
// a wrong code, a resend and the right code; then the English notice that
// the browser is signed in, and the feed page sending it elsewhere.
const char *const account_script = R"PY(
import json, ssl, urllib.request, urllib.error, http.cookiejar
jar = http.cookiejar.CookieJar()
class Stay(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None
web = urllib.request.build_opener(urllib.request.HTTPSHandler(context=ssl.create_default_context()),
                                  urllib.request.HTTPCookieProcessor(jar), Stay())
def call(path, fields=None):
    data = None if fields is None else json.dumps(fields).encode()
    try:
        r = web.open("https://www.zelvaron.test" + path, data, timeout=20)
        return r.status, r.read().decode(), r.headers.get("Location")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode(), e.headers.get("Location")
def status(path, fields):
    code, body, _ = call(path, fields)
    return "%d %s" % (code, json.loads(body)["status"])
form = call("/login/phone-or-email/email")[1]
print('name="account"' in form, 'type="password"' in form, ">Đăng nhập</button>" in form)
print(status("/passport/web/account/login/", {"account": "zv", "password": ""}))
code, body, _ = call("/passport/web/account/login/", {"account": "zv", "password": "pw"})
answer = json.loads(body)
token = answer["next"].split("token=")[1]
page = call(answer["next"])[1]
print(answer["status"], 'autocomplete="one-time-code"' in page, ">Tiếp</button>" in page,
      ">Gửi lại mã</button>" in page, ">Next</button>" in call(answer["next"] + "&lang=en")[1])
print(status("/passport/web/code/verify/", {"token": token, "code": "111111"}),
      status("/passport/web/code/resend/", {"token": token}),
      any(c.name == "sessionid" for c in jar))
print(status("/passport/web/code/verify/", {"token": token, "code": "246810"}),
      any(c.name == "sessionid" for c in jar),
      status("/passport/web/code/verify/", {"token": token, "code": "246810"}))
print("You are already logged in" in call("/login?lang=en-US")[1],
      "Bạn đã đăng nhập" in call("/login/qrcode?lang=vi-VN")[1])
code, _, location = call("/foryou")
print(code, location)
)PY";

TEST_F(standin_test, AccountSignInAsksForTheCodeAndChecksIt)
{
    // The option sends a signed-in browser that asks for the feed to this address; the script asks
    // for /foryou last, once it holds a session.
    start_standin({"--feed-to", "/login?lang=en-US"});
    child_result r = run_child({"/usr/bin/python3", "-c", account_script});
    ASSERT_TRUE(r.exited(0)) << r.describe() << r.err;
    auto lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[0], "True True True");
    EXPECT_EQ(lines[1], "400 missing");
    EXPECT_EQ(lines[2], "code_sent True True True True");
    // A wrong code does not use up the token: the resend and the later correct code both succeed
    // with it. No session cookie may exist yet.
    EXPECT_EQ(lines[3], "403 wrong 200 sent False");
    // The right code sets the session cookie and spends the token, so sending the same pair again
    // is answered as expired.
    EXPECT_EQ(lines[4], "200 ok True 403 expired");
    EXPECT_EQ(lines[5], "True True");
    // The script's redirect handler declines to follow, which makes urllib raise the 302 as an
    // error. That is how the status and the Location can be read here.
    EXPECT_EQ(lines[6], "302 /login?lang=en-US");
}

// The order of the six fetches is the test: a page load, two served pages, a refused one, a second
// page load, and then the refused cursor again.
TEST_F(standin_test, FeedStopsAfterNPagesUntilThePageIsLoadedAgain)
{
    start_standin({"--stop-after", "2"});
    std::string api = "https://www.zelvaron.test/api/recommend/item_list/?cursor=";
    auto lines = fetch({"https://www.zelvaron.test/foryou", api + "0", api + "1", api + "2",
                        "https://www.zelvaron.test/foryou", api + "2"});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(body(1), print({"--print-page", "0"}));
    EXPECT_EQ(body(2), print({"--print-page", "1"}));
    // Past the limit the answer is still well formed and still claims hasMore, with an empty list,
    // so a client cannot tell the stop from an HTTP error or an end marker.
    EXPECT_EQ(body(3),
              R"({"statusCode":0,"status_code":0,"cursor":"2","hasMore":true,"itemList":[]})");
    // The same cursor that came back empty is served in full now, because loading /foryou in
    // between started the count again.
    EXPECT_EQ(body(5), print({"--print-page", "2"}));
}

// One row of the table below: a page opened under a scenario, and the markup it must contain. The
// pointers refer to string literals, so rows can be copied freely.
struct page_case {
    const char *scenario;
    const char *path;
    const char *needle;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// page_case. Otherwise a failing case would be shown as raw bytes.
void PrintTo(const page_case &c, std::ostream *os) { *os << c.scenario << " " << c.path; }

class standin_page_test : public standin_test, public testing::WithParamInterface<page_case> {};

TEST_P(standin_page_test, OffersTheSignInStateElements)
{
    start_standin({"--scenario", GetParam().scenario});
    auto lines = fetch({std::string("https://www.zelvaron.test") + GetParam().path});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 4), "200 ");
    EXPECT_NE(body(0).find(GetParam().needle), std::string::npos) << body(0);
}

// Cases are named by index because a test name suffix must be unique and free of hyphens, and
// "signed-in" is neither. Reordering the rows therefore renames the tests.
INSTANTIATE_TEST_SUITE_P(
    Pages, standin_page_test,
    testing::Values(page_case{"signed-in", "/foryou", "<a href=\"/@zelvaron_user\">Profile</a>"},
                    page_case{"signed-in", "/login/qrcode", "Bạn đã đăng nhập,"},
                    page_case{"verify", "/foryou",
                              "<button type=\"button\" id=\"captcha_close_button\">"},
                    page_case{"otp", "/", "autocomplete=\"one-time-code\""},
                    page_case{"fetch", "/otp", "placeholder=\"Nhập mã gồm 6 chữ số\""}),
    [](const testing::TestParamInfo<page_case> &i) { return std::to_string(i.index); });

}  // namespace

namespace {

// The name becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores. The args are what a page needs beyond the options common to all rows.
struct heavy_case {
    const char *name;
    std::vector<std::string> args;
    const char *path;
    std::vector<std::string> needles;  // what the light page has and the page scripts look for
};

void PrintTo(const heavy_case &c, std::ostream *os) { *os << c.name; }

class standin_heavy_test : public standin_test, public testing::WithParamInterface<heavy_case> {};

// The heavy page is the light one with the bundled application in place of
// the small script: at least 3 MB of it, cacheable under an address that
// changes with its contents.
TEST_P(standin_heavy_test, ServesTheBundledApplication)
{
    // A copy, because GetParam returns a const reference and the common options are appended to
    // it.
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--scenario", "signed-in", "--page", "heavy"});
    start_standin(args);
    auto page = fetch({std::string("https://www.zelvaron.test") + GetParam().path});
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].substr(0, 4), "200 ");
    // Kept in a variable for two reasons: the script fetch below overwrites body 0, and the regex
    // match holds iterators into this string, which must outlive it.
    std::string html = body(0);
    for (auto &needle : GetParam().needles)
        EXPECT_NE(html.find(needle), std::string::npos) << needle;
    // A light script's address ends in "-app.js" right before the closing quote. The heavy one has
    // ?v= and its digits in between, so it does not trip this check.
    EXPECT_EQ(html.find("-app.js\"></script>"), std::string::npos) << "a light page script";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        html, m, std::regex("<script src=\"(/static/heavy-app\\.js\\?v=[0-9a-f]{12})\">")))
        << html;

    // The captured address is fetched with its version query, exactly as the page gives it. From
    // here on body(0) is the script, no longer the page.
    auto script = fetch({"https://www.zelvaron.test" + m[1].str()});
    ASSERT_EQ(script.size(), 1u);
    EXPECT_EQ(script[0].substr(0, 4), "200 ");
    EXPECT_GE(body(0).size(), 3000000u);
    EXPECT_EQ(body(0), read_text_file(build_path("standin/heavy-app.js")));
    // The log keeps the query apart from the path, so the path is given without ?v=. One entry is
    // expected, since the Python client does not run or load a page's scripts by itself.
    auto log = requests_to("/static/heavy-app.js");
    ASSERT_EQ(log.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, standin_heavy_test,
    testing::Values(heavy_case{"Feed",
                               {},
                               "/foryou",
                               {"<div id=\"column-list-container\"><div id=\"feed-items\">",
                                "<button type=\"button\" data-e2e=\"feed-navigation-next\">",
                                "\"webapp.foryou\":{\"itemList\":[{",
                                "<script id=\"zv-feed-config\"", "<video id=\"zv-preview\"",
                                "<a href=\"/@zelvaron_user\">Profile</a>"}},
                    heavy_case{"Following",
                               {"--collections"},
                               "/following",
                               {"<main><div id=\"collection-list\"><div id=\"collection-items\">",
                                "\"webapp.app-context\":{", "<script id=\"zv-collection-config\"",
                                "<a href=\"/@zelvaron_user\">Profile</a>"}}),
    [](const testing::TestParamInfo<heavy_case> &i) { return std::string(i.param.name); });

TEST_F(standin_test, HeavyPageWithoutItsBundleSaysHowToBuildIt)
{
    // Run directly and not through start_standin, because the process is expected to end by
    // itself. Port 0 lets the system pick a free port, so the outcome cannot depend on one already
    // in use.
    child_result r = run_child({"/usr/bin/python3", ZV_STANDIN_PATH, "--page", "heavy",
                                "--heavy-app", dir + "/missing.js", "--port", "0"});
    // An uncaught Python exception exits with 1, so requiring 2 tells a deliberate refusal from a
    // crash. The message must then name both the missing file and the build step.
    EXPECT_TRUE(r.exited(2)) << r.describe();
    EXPECT_NE(r.err.find("missing.js"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("script/build"), std::string::npos) << r.err;
}

}  // namespace
