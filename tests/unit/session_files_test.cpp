// The session directory as the player sees it.

#include <sys/stat.h>

#include <string>

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "session_files.h"
#include "state.h"
#include "worker_fixture.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

using SessionFiles = WorkerFixture;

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
    g_clear_pointer(&worker.session_dir, g_free);
    EXPECT_FALSE(write_key_file("state", "ready", -1));
    EXPECT_FALSE(save_batch("{\"itemList\":[1,2,3]}", 20));
    EXPECT_EQ(listing(), "");
}

TEST_F(SessionFiles, WriteFailsQuietlyWhenTheDirectoryIsGone)
{
    g_free(worker.session_dir);
    worker.session_dir = g_strdup((dir + "/missing").c_str());
    CaptureStderr();
    EXPECT_FALSE(write_key_file("state", "ready", -1));
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(SessionFiles, StateChangesAreLoggedOnce)
{
    CaptureStderr();
    write_key_file("state", "ready", -1);
    write_key_file("state", "ready", -1);
    write_key_file("state", "sleeping", -1);
    write_key_file("state", "login", -1);
    EXPECT_EQ(GetCapturedStderr(),
              "[zelvaron] session state=ready\n[zelvaron] session state=login\n");
    EXPECT_EQ(read("state"), "login");
}

TEST_F(SessionFiles, BatchSizesAreBounded)
{
    struct {
        size_t bytes;
        bool saved;
    } cases[] = {{15, false}, {16, true}, {4194304, true}, {4194305, false}, {0, false}};
    unsigned expected_counter = 0;
    for (const auto &c : cases) {
        std::string data(c.bytes, 'x');
        EXPECT_EQ(save_batch(data.data(), data.size()), c.saved) << c.bytes;
        expected_counter += c.saved;
        EXPECT_EQ(worker.batch_counter, expected_counter) << c.bytes;
    }
    EXPECT_EQ(read("batch-1.json").size(), 4194304u);
}

TEST_F(SessionFiles, RingWrapsAfterEightAndLogsEachSave)
{
    CaptureStderr();
    for (int i = 0; i < 9; i++) {
        std::string data = "{\"itemList\":[" + std::to_string(i) + "]}";
        ASSERT_TRUE(save_batch(data.data(), data.size()));
    }
    std::string log = GetCapturedStderr();
    EXPECT_EQ(read("batch-0.json"), "{\"itemList\":[8]}");
    EXPECT_EQ(read("batch-7.json"), "{\"itemList\":[7]}");
    EXPECT_NE(log.find("[zelvaron] batch saved bytes=16\n"), std::string::npos) << log;
}

TEST_F(SessionFiles, SessionStartBeginsANewEpoch)
{
    put("batch-3.json", "old");
    put("batch-7.json", "old");
    put("progress", "keep");
    worker.batch_counter = 5;
    worker.imported = 40;
    worker.cookies_exported = worker.step_in_flight = true;

    start_session();
    EXPECT_EQ(worker.generation, 1u);
    EXPECT_EQ(read("epoch"), "1700000000123456-1");
    EXPECT_STREQ(worker.epoch, "1700000000123456-1");
    EXPECT_EQ(read("cookies.txt"), "# new on-device session\n");
    EXPECT_EQ(listing(), "cookies.txt epoch progress");
    EXPECT_EQ(worker.imported, 0u);
    EXPECT_FALSE(worker.cookies_exported || worker.step_in_flight);
    // Numbering continues across sessions; the player lists the directory.
    EXPECT_EQ(worker.batch_counter, 5u);

    start_session();
    EXPECT_EQ(worker.generation, 2u);
    EXPECT_EQ(read("epoch"), "1700000000123456-2");
}

TEST_F(SessionFiles, ResumeKeepsAWellFormedEpochOnly)
{
    setenv("ZV_WEB_RESUME_QUEUE", "", 1);
    put("epoch", "1699999999000000-4");
    put("batch-2.json", "{\"itemList\":[]}");
    start_session();
    EXPECT_STREQ(worker.epoch, "1699999999000000-4");
    EXPECT_EQ(worker.generation, 1u);
    EXPECT_EQ(listing(), "batch-2.json epoch");

    // A trailing line feed is not an epoch: a new one starts.
    g_free(worker.session_dir);
    worker = worker_state{};
    worker.session_dir = g_strdup(dir.c_str());
    put("epoch", "1699999999000000-4\n");
    start_session();
    EXPECT_EQ(read("epoch"), "1700000000123456-1");
    EXPECT_FALSE(exists("batch-2.json"));
}

TEST_F(SessionFiles, EpochFileRules)
{
    struct {
        std::string content;
        bool ok;
    } cases[] = {{"1-1", true},          {std::string(79, '7'), true}, {std::string(80, '7'), false},
                 {"", false},            {"12a-1", false},             {"12 -1", false}};
    for (const auto &c : cases) {
        put("epoch", c.content);
        EXPECT_EQ(resume_epoch(dir.c_str()), c.ok) << c.content;
    }
    g_remove(path("epoch").c_str());
    EXPECT_FALSE(resume_epoch(dir.c_str()));
}
