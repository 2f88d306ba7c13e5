/*
 * Two table-driven tests of cutting UTF-8 text for fixed char fields. The first copies each text
 * into a field through CopyCutText and checks both the kept bytes and the byte behind the field.
 * The second passes a text that may already end in the middle of a character to
 * CutIncompleteCharacter, which works in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/text_cut.h"

namespace {

struct CutCase {
  const char* what;
  std::string text;
  // The size of the field with its NUL: width 4 leaves room for three bytes of text.
  size_t width;
  std::string expected;
};

TEST(TextCut, KeepsWholeCharactersWithinTheWidth) {
  const CutCase cases[] = {
      {"fits", "abc", 4, "abc"},
      {"ascii cut at the width less the NUL", "abcdef", 4, "abc"},
      {"two-byte character across the cut goes", "ab\xC3\xA9z", 4, "ab"},
      {"two-byte character ending at the cut stays", "a\xC3\xA9z", 4, "a\xC3\xA9"},
      {"three-byte character whose last byte is past the cut goes", "a\xE2\x82\xAC", 4, "a"},
      {"three-byte character cut after its lead", "ab\xE2\x82\xAC", 4, "ab"},
      {"four-byte character cut in its middle", "a\xF0\x9F\x98\x80", 4, "a"},
      {"lead byte right at the cut", "abc\xC3\xA9", 4, "abc"},
      {"malformed continuation bytes are cut as bytes", "\x80\x80\x80\x80\x80", 4, "\x80\x80\x80"},
  };
  for (const CutCase& c : cases) {
    // Larger than the widths in the table and filled with X, so field[c.width] is a guard byte: at
    // width 4 the copy may write field[0] to field[3], and field[4] must still be X.
    char field[8];
    std::memset(field, 'X', sizeof field);
    CopyCutText(field, c.width, c.text.data(), c.text.size());
    EXPECT_EQ(std::string(field), c.expected) << c.what;
    EXPECT_EQ(field[c.width], 'X') << c.what << ": written past the field";
  }
}

TEST(TextCut, DropsACharacterCutShortAtTheEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"*.jpg", "*.jpg"},
      {"ab\xC3", "ab"},
      {"ab\xC3\xA9", "ab\xC3\xA9"},
      {"a\xE2\x82", "a"},
      {"a\xE2\x82\xAC", "a\xE2\x82\xAC"},
      {"a\xF0\x9F\x98", "a"},
      {"\x80\x80", "\x80\x80"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    // A copy, because the cut changes its argument and the original is still needed for the
    // failure message.
    std::string buffer = text;
    CutIncompleteCharacter(buffer.data());
    // The string's own size does not change when a NUL is written into it, so the comparison goes
    // through c_str() and stops at the first NUL.
    EXPECT_EQ(std::string(buffer.c_str()), expected) << text;
  }
}

}  // namespace
