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

// A script built from parts: each include line gives way to the part's
// text, byte for byte, and nothing of the line is left.
TEST(EmbedScripts, IncludeLinesAreReplacedByTheirParts)
{
    EXPECT_EQ(std::string(zv_script_joined, zv_script_joined_length),
              "// A template built from a part: the include line gives way to the part.\n"
              "(function () {\n"
              "  var a = 'semi;colon \\\\ [x] ${y}';\n"
              "  var b = 'tiếng Việt;';\n"
              "  return a + b;\n"
              "})();\n");
}
