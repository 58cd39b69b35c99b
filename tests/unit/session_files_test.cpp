// The session directory as the player sees it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "cookies.h"
#include "feed_driver.h"
#include "page_script.h"
#include "run.h"
#include "scroll_step.h"
#include "session_files.h"
#include "settings.h"
#include "state_changes.h"
#include "worker_fixture.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

using SessionFiles = WorkerFixture;

// Runs the worker's file writes, batch ring, session starts and file readers against a real
// directory and checks what a player would find there. Key files are replaced by name, while
// batches pass a size and JSON check and then go into eight numbered slots. Starting a session
// removes the earlier batches or, when resuming with a good epoch, keeps them. The batch counter
// and the memory of failed writes carry over between calls, so the order of calls in a test
// decides the expected names and log lines. The last test puts other kinds of file under the names
// the worker reads, and measures waiting and bytes read.
TEST_F(SessionFiles, KeyFileIsReplacedWholeWithPrivateMode)
{
    ASSERT_TRUE(write_key_file("heartbeat", "123", -1));
    ASSERT_TRUE(write_key_file("heartbeat", "4", -1));
    ASSERT_TRUE(write_key_file("bytes", "a\0b", 3));
    EXPECT_EQ(read("heartbeat"), "4");
    EXPECT_EQ(read("bytes"), std::string("a\0b", 3));
    struct stat st;
    ASSERT_EQ(stat(path("heartbeat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary files are left behind.
    EXPECT_EQ(listing(true), ".meminfo bytes heartbeat");
}

TEST_F(SessionFiles, NothingIsWrittenWithoutADirectoryOrValue)
{
    EXPECT_FALSE(write_key_file("state", nullptr, -1));
    // From here the value and the batch are good ones, so the unset directory alone makes the
    // writes fail.
    run_set_session_dir(nullptr);
    EXPECT_FALSE(write_key_file("state", "ready", -1));
    EXPECT_FALSE(save_batch("{\"itemList\":[1,2,3]}", 20, "page-json"));
    EXPECT_EQ(listing(), "");
}

// A session directory that makes writes fail (gone, then a plain file)
// logs each file's failure once per reason, not at every write; a write
// that works again ends the failure, so the next one is logged anew.
TEST_F(SessionFiles, FailedWritesAreLoggedOncePerFileAndReason)
{
    std::string gone = dir + "/gone";
    run_set_session_dir(gone.c_str());
    auto line = [&](const char *name, const char *reason) {
        return "[zelvaron] cannot write \"" + std::string(name) + "\" in " + gone + ": " + reason
            + "\n";
    };
    const char *missing = "No such file or directory", *not_dir = "Not a directory";
    enum { none, make_file, make_dir, remove_dir };
    // Each row first changes the directory, then writes one file and compares the whole stderr
    // text. What is logged depends on the rows above, so they cannot be reordered. In the last row
    // "state" is logged without a success in between, because its previous reason was "Not a
    // directory".
    struct {
        int change;  // of the session directory, before the write
        const char *name;
        bool written;
        std::string logged;
    } steps[] = {
        {none, "heartbeat", false, line("heartbeat", missing)},
        {none, "heartbeat", false, ""},
        {none, "state", false, line("state", missing)},
        {none, "heartbeat", false, ""},
        {make_file, "heartbeat", false, line("heartbeat", not_dir)},
        {none, "state", false, line("state", not_dir)},
        {none, "heartbeat", false, ""},
        {make_dir, "heartbeat", true, ""},
        {none, "heartbeat", true, ""},
        {remove_dir, "heartbeat", false, line("heartbeat", missing)},
        {none, "state", false, line("state", missing)},
    };
    int i = 0;
    for (const auto &step : steps) {
        if (step.change == make_file) {
            // A plain file where a directory is expected turns the reason into "Not a directory".
            ASSERT_TRUE(g_file_set_contents(gone.c_str(), "x", 1, nullptr));
        }
        if (step.change == make_dir) {
            // The plain file has to go first, since mkdir fails on a name that exists.
            ASSERT_TRUE(g_remove(gone.c_str()) == 0 && g_mkdir(gone.c_str(), 0700) == 0);
        }
        if (step.change == remove_dir) {
            // rmdir takes only an empty directory, and the two successful writes left this file in
            // it.
            g_remove((gone + "/heartbeat").c_str());
            ASSERT_EQ(g_rmdir(gone.c_str()), 0);
        }
        CaptureStderr();
        EXPECT_EQ(write_key_file(step.name, "1", -1), step.written) << "step " << i;
        EXPECT_EQ(GetCapturedStderr(), step.logged) << "step " << i;
        i++;
    }
    // A failed batch is logged by its file name, and the slot is used up.
    CaptureStderr();
    EXPECT_FALSE(save_batch("{\"itemList\":[1,2,3]}", 20, "page-json"));
    EXPECT_EQ(GetCapturedStderr(), line("batch-0.json", missing));
    EXPECT_EQ(batch_count(), 1u);
}

TEST_F(SessionFiles, StateChangesAreLoggedOnce)
{
    CaptureStderr();
    set_state("ready");
    set_state("ready");
    set_state("sleeping");
    set_state("login");
    // Four calls give two lines: neither the repeated "ready" nor "sleeping" adds one.
    EXPECT_EQ(GetCapturedStderr(),
              "[zelvaron] session state=ready\n[zelvaron] session state=login\n");
    EXPECT_EQ(read("state"), "login");
}

// An item list of exactly this many bytes (at least 15).
std::string item_list_of(size_t bytes)
{
    // An empty list takes 15 bytes, so a size of 16 leaves room for a single digit. The longer
    // form takes 22 bytes before filling and puts the bulk in a string, which avoids one number
    // millions of digits long.
    if (bytes < 22)
        return "{\"itemList\":[" + std::string(bytes - 15, '1') + "]}";
    return "{\"itemList\":[],\"x\":\"" + std::string(bytes - 22, 'x') + "\"}";
}

TEST_F(SessionFiles, BatchSizesAreBounded)
{
    struct {
        size_t bytes;
        // Both ends are inclusive: 16 bytes and 4194304 bytes (4 MiB) are saved. The 15-byte text
        // is a valid item list, so its size is the only reason to refuse it.
        bool saved;
    } cases[] = {{15, false}, {16, true}, {4194304, true}, {4194305, false}};
    unsigned expected_counter = 0;
    for (const auto &c : cases) {
        std::string data = item_list_of(c.bytes);
        ASSERT_EQ(data.size(), c.bytes);
        CaptureStderr();
        EXPECT_EQ(save_batch(data.data(), data.size(), "web-resource"), c.saved) << c.bytes;
        std::string log = GetCapturedStderr();
        if (!c.saved) {
            EXPECT_EQ(log,
                      "[zelvaron] batch refused source=web-resource reason=size bytes="
                          + std::to_string(c.bytes) + "\n");
        }
        // A refused batch takes no number, so the 16-byte text becomes batch-0.json and the 4 MiB
        // one batch-1.json.
        expected_counter += c.saved;
        EXPECT_EQ(batch_count(), expected_counter) << c.bytes;
    }
    EXPECT_EQ(read("batch-1.json").size(), 4194304u);
}

// A player may parse every batch: only one JSON text whose object has
// "itemList" or "item_list", and an array in each of them it has, is
// saved. Anything else is refused with a line that says why, and the ring
// is left alone.
TEST_F(SessionFiles, OnlyItemListsBecomeBatches)
{
    const std::string list = "{\"itemList\":[{\"id\":\"1\"}]}";
    struct {
        std::string text;
        // Among the refused rows, invalid UTF-8 and a leading byte order mark count as not JSON.
        // Names are case-sensitive, so "itemlist" is no item list, and one non-array under either
        // name refuses the text even if the other holds an array.
        const char *refused;  // none: saved
    } cases[] = {
        {list, nullptr},
        {" {\"item_list\" : [ ] ,\"hasMore\":true}\r\n", nullptr},
        {"{\"a\":{\"itemList\":5},\"itemList\":[-0.5e+3,true,null,\"\\u00e9\\n\"]}", nullptr},
        {"{\"itemList\":5,\"itemList\":[\"the last one counts\"]}", nullptr},
        {"{\"item\\u004cist\":[\"an escaped name is the same name\"]}", nullptr},
        {"{\"itemList\":[\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"]}", nullptr},
        {"<html><body>502 Bad Gateway</body></html>\r\n", "not-json"},
        {list + "\r\n\x1f\x8b", "not-json"},
        {list + "{}", "not-json"},
        {"{\"itemList\":[1,]}xxxxxxxx", "not-json"},
        {"{\"itemList\":[01]}xxxxxxxx", "not-json"},
        {"{\"itemList\":[\"tab\there\"]}", "not-json"},
        {"{\"itemList\":[\"\\x41\"]}xxxxxx", "not-json"},
        {"{\"itemList\":[\"\xc0\xaf overlong\"]}", "not-json"},
        {"{\"itemList\":[\"\xed\xa0\x80 surrogate\"]}", "not-json"},
        {"{\"itemList\":[\"cut \xe2\x82\"]}", "not-json"},
        {"\xef\xbb\xbf" + list, "not-json"},
        {"{\"itemList\":[NaN, Infinity]}", "not-json"},
        {"{\"itemList\":" + std::string(600, '[') + std::string(600, ']') + "}", "not-json"},
        {"[{\"itemList\":[1,2,3,4]}]", "not-an-object"},
        {"\"{\\\"itemList\\\":[]}\"", "not-an-object"},
        {"{\"items\":[1,2,3,4,5,6,7,8]}", "no-item-list"},
        {"{\"itemlist\":[1,2,3,4,5,6,7]}", "no-item-list"},
        {"{\"itemList\":{\"0\":{\"id\":\"1\"}}}", "item-list-not-an-array"},
        {"{\"itemList\":null,\"item_list\":[1]}", "item-list-not-an-array"},
        {"{\"itemList\":[1],\"item_list\":\"[]\"}", "item-list-not-an-array"},
    };
    unsigned saved = 0;
    for (const auto &c : cases) {
        CaptureStderr();
        bool ok = save_batch(c.text.data(), c.text.size(), "page-json");
        std::string log = GetCapturedStderr();
        EXPECT_EQ(ok, c.refused == nullptr) << c.text;
        saved += ok;
        EXPECT_EQ(batch_count(), saved) << c.text;
        if (c.refused) {
            EXPECT_EQ(log,
                      "[zelvaron] batch refused source=page-json reason=" + std::string(c.refused)
                          + " bytes=" + std::to_string(c.text.size()) + "\n")
                << c.text;
        }
    }
    // A list nested as deep as a reader may follow is still a list.
    std::string deep = "{\"itemList\":" + std::string(511, '[') + std::string(511, ']') + "}";
    EXPECT_TRUE(save_batch(deep.data(), deep.size(), "page-json"));
}

TEST_F(SessionFiles, RingWrapsAfterEightAndLogsEachSave)
{
    CaptureStderr();
    // The ninth save goes to slot 8 mod 8 = 0 and replaces the first, while slot 7 keeps the
    // eighth.
    for (int i = 0; i < 9; i++) {
        std::string data = "{\"itemList\":[" + std::to_string(i) + "]}";
        ASSERT_TRUE(save_batch(data.data(), data.size(), "page-json"));
    }
    std::string log = GetCapturedStderr();
    EXPECT_EQ(read("batch-0.json"), "{\"itemList\":[8]}");
    EXPECT_EQ(read("batch-7.json"), "{\"itemList\":[7]}");
    EXPECT_NE(log.find("[zelvaron] batch saved bytes=16\n"), std::string::npos) << log;
}

TEST_F(SessionFiles, SessionStartBeginsANewEpoch)
{
    put("batch-3.json", "old");
    // The five saves below fill slots 0 to 4, so this file is one the counter knows nothing of. It
    // must go all the same when the session starts.
    put("batch-7.json", "old");
    put("progress", "keep");
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(save_batch("{\"itemList\":[1]}", 16, "page-json"));
    // Leaves an import count, a scroll step in flight and session cookies behind, for
    // start_session() to clear.
    set_feed_imported_for_test(40);
    evaluate_scroll_step();
    set_session_cookies_for_test(true, session_cookie());

    start_session();
    EXPECT_EQ(current_generation(), 1u);
    // The generation follows the dash. The number before it is the same for both starts here, so
    // only the suffix tells the two epochs apart.
    EXPECT_EQ(read("epoch"), "1700000000123456-1");
    EXPECT_STREQ(session_epoch(), "1700000000123456-1");
    EXPECT_EQ(read("cookies.txt"), "# new on-device session\n");
    EXPECT_EQ(listing(), "cookies.txt epoch progress");
    EXPECT_EQ(feed_imported(), 0u);
    EXPECT_FALSE(cookies_exported() || scroll_step_in_flight());
    // Numbering continues across sessions; the player lists the directory.
    EXPECT_EQ(batch_count(), 5u);

    start_session();
    EXPECT_EQ(current_generation(), 2u);
    EXPECT_EQ(read("epoch"), "1700000000123456-2");
}

TEST_F(SessionFiles, ResumeKeepsAWellFormedEpochOnly)
{
    set_setting("ZV_WEB_RESUME_QUEUE", "");
    put("epoch", "1699999999000000-4");
    put("batch-2.json", "{\"itemList\":[]}");
    start_session();
    // The old epoch is kept as it was, although the generation starts at 1: after a resume the
    // suffix, here 4, need not match the generation.
    EXPECT_STREQ(session_epoch(), "1699999999000000-4");
    EXPECT_EQ(current_generation(), 1u);
    // Unlike a new session, a resumed one puts no cookies.txt in place.
    EXPECT_EQ(listing(), "batch-2.json epoch");

    // A trailing line feed is not an epoch: a new one starts.
    reset_session_files();
    run_set_session_dir(dir.c_str());
    put("epoch", "1699999999000000-4\n");
    // Refusing the epoch costs the kept files too: the batch that survived the first start is now
    // removed.
    start_session();
    EXPECT_EQ(read("epoch"), "1700000000123456-1");
    EXPECT_FALSE(exists("batch-2.json"));
}

TEST_F(SessionFiles, EpochFileRules)
{
    // An epoch has 1 to 79 characters. Digits alone pass, so the dash is not required, but a
    // letter or a space refuses the whole text.
    struct {
        std::string content;
        bool ok;
    } cases[] = {{"1-1", true},
                 {std::string(79, '7'), true},
                 {std::string(80, '7'), false},
                 {"", false},
                 {"12a-1", false},
                 {"12 -1", false}};
    for (const auto &c : cases) {
        put("epoch", c.content);
        EXPECT_EQ(resume_epoch(dir.c_str()), c.ok) << c.content;
    }
    g_remove(path("epoch").c_str());
    EXPECT_FALSE(resume_epoch(dir.c_str()));
}

namespace {

// Bytes this process has read so far.
long long bytes_read()
{
    // The rchar count grows with what read calls return, whether or not a disk is involved, so
    // reads from a device or a sparse file show up. It covers the whole process, including the
    // reading of this file.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// Lets a reader that waits in open() on the FIFO at `path` go after two
// seconds, and remembers that one had to be let go.
class fifo_watch {
public:
    explicit fifo_watch(std::string path)
        : thread_([this, path] {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!done_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Goes on until finish(), so a reader that opens the FIFO a second time is let go as
            // well.
            while (!done_) {
                // Opening a FIFO for writing without blocking fails while nobody has it open for
                // reading. Success therefore means that a reader is there, and the open itself
                // releases it.
                int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    blocked_ = true;
                    close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
    {}
    // Must be called once for each watch: destroying a thread that was not joined ends the
    // program. The flag is read after the join, when the thread can no longer change it.
    bool finish()
    {
        done_ = true;
        thread_.join();
        return blocked_;
    }

private:
    // Declared before thread_ because members are built in this order, and the thread uses both
    // flags from its first moment.
    std::atomic<bool> done_{false}, blocked_{false};
    std::thread thread_;
};

}  // namespace

// Whatever the player leaves under a name the worker reads, the worker
// neither waits for it (a FIFO) nor reads past the file's limit (a device,
// a huge sparse file); a symbolic link to a good file is still read.
TEST_F(SessionFiles, HostileFilesAreNeitherWaitedForNorReadWhole)
{
    set_setting("ZV_WEB_SESSION_DIR", dir.c_str());
    set_setting("ZV_TIKTOK_SEARCH", "1");
    // The resume URL is read by way of the collector template, which accepts it only if it fits
    // this kind and the start URL.
    set_setting("ZV_COLLECTION_KIND", "following");
    set_setting("ZV_WEB_START_URL", "https://www.zelvaron.test/following");
    const std::string resume = "https://www.zelvaron.test/api/following/item_list/?cursor=5";
    struct reader {
        const char *name;
        std::string good;  // content that is taken
        // Calls the worker's reader for this name and tells whether the content was taken. With
        // good content behind the link, a refusal cannot be blamed on the text.
        std::function<bool()> takes;
    } readers[] = {
        {"control", "show\n",
         [] {
             g_autofree char *t = read_key_file("control", 4096, nullptr);
             return t != nullptr;
         }},
        {"progress", "1-1\n3\n",
         [] {
             g_autofree char *t = read_key_file("progress", 159, nullptr);
             return t != nullptr;
         }},
        {"epoch", "1-1", [this] { return resume_epoch(dir.c_str()); }},
        {"collection-resume-url", resume,
         [] {
             g_autofree char *t = fill_collector_template("r=__ZV_RESUME_URL__");
             // A refused URL is filled in as an empty quoted string, so anything else means it was
             // taken.
             return strcmp(t, "r=\"\"") != 0;
         }},
    };
    for (const auto &r : readers) {
        std::string file = path(r.name), good = dir + "/good-" + r.name;
        put("good-" + std::string(r.name), r.good);
        for (std::string kind : {"fifo", "device", "sparse", "directory", "link"}) {
            // Clears what the previous kind left, an empty directory included. A symbolic link is
            // removed itself, not its target, and on the first pass there may be nothing to
            // remove.
            g_remove(file.c_str());
            if (kind == "fifo") {
                ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
            } else if (kind == "device") {
                // This device never reports an end, so a reader that waits for one would not
                // return.
                ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
            } else if (kind == "sparse") {
                put(r.name, "");
                // 64 MiB that read as zeros without being stored, which makes a file far over each
                // reader's limit cheap to create.
                ASSERT_EQ(truncate(file.c_str(), 64 << 20), 0);
            } else if (kind == "directory") {
                ASSERT_EQ(g_mkdir(file.c_str(), 0700), 0);
            } else {
                ASSERT_EQ(symlink(good.c_str(), file.c_str()), 0);
            }
            // Has to run before the reader is called: if that call blocks in open(), nothing else
            // would let it go.
            fifo_watch watch(file);
            long long before = bytes_read();
            bool taken = r.takes();
            long long read = bytes_read() - before;
            EXPECT_FALSE(watch.finish()) << r.name << " as a " << kind << ": waited in open()";
            EXPECT_EQ(taken, kind == "link") << r.name << " as a " << kind;
            // Leaves room for the longest resume URL, 32768 bytes, and for the counter's own
            // reads, yet lies far below the 64 MiB of the sparse file.
            EXPECT_LT(read, 65536) << r.name << " as a " << kind;
        }
        g_remove(file.c_str());
    }
    set_setting("ZV_WEB_START_URL", nullptr);
}
