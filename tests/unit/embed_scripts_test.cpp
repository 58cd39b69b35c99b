// Page scripts are built into the programs byte for byte.

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sample_scripts.h"

TEST(EmbedScripts, ScriptTextIsCopiedExactly)
{
    std::ifstream in(ZV_SAMPLE_SCRIPT, std::ios::binary);
    ASSERT_TRUE(in) << ZV_SAMPLE_SCRIPT;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(std::string(zv_script_sample, zv_script_sample_length), text.str());
    EXPECT_EQ(std::strlen(zv_script_sample), zv_script_sample_length);
}
