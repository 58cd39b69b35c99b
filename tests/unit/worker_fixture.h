// A fresh worker state and session directory for each test.
#pragma once

#include <string>

#include <gtest/gtest.h>

class WorkerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string &name) const;
    bool exists(const std::string &name) const;
    std::string read(const std::string &name) const;
    void put(const std::string &name, const std::string &content) const;
    // File names in the session directory, sorted; hidden ones (the memory
    // fixture, temporary files) only when asked for.
    std::string listing(bool with_hidden = false) const;

    // The available memory the worker reads; -1 makes it unreadable.
    void set_available_memory(long mb);

    std::string dir;
    std::string meminfo_file;
};
