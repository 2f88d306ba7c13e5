#include <gtest/gtest.h>

#include "command_line.h"

namespace {

using Args = std::vector<std::string>;

TEST(SplitArguments, RuntimeConvention) {
  const std::pair<const char*, Args> cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"A.JPG", {"A.JPG"}},
      {"/e  A.JPG", {"/e", "A.JPG"}},
      {"/k dir .", {"/k", "dir", "."}},
      {"my pics.jpg", {"my", "pics.jpg"}},
      {"\"my pics.jpg\"", {"my pics.jpg"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"x \"\" y", {"x", "", "y"}},
      {"C:\\pics\\a.jpg", {"C:\\pics\\a.jpg"}},
      {"a\\\\\"b c\"", {"a\\b c"}},       // 2 backslashes + quote: one backslash, quoting toggles
      {"a\\\"b c", {"a\"b", "c"}},        // 1 backslash + quote: a literal quote
      {"a\\\\\\\"b", {"a\\\"b"}},         // 3 backslashes + quote: one backslash and a quote
      {"\"C:\\dir\\\\\"", {"C:\\dir\\"}},  // a quoted folder name ending in a backslash
      {"\"open", {"open"}},               // an unclosed quote runs to the end
  };
  for (auto& [inputs, expected] : cases) EXPECT_EQ(sesmgr::SplitArguments(inputs), expected) << inputs;
}

}  // namespace
