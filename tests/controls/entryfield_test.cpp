// The entry field: editing keys, selection with Shift, the text limit and
// the keys it passes on.
#include <functional>

#include "control_fixture.h"

namespace controls_test {
namespace {

constexpr USHORT kField = 110;
using Log = std::vector<std::string>;

class EntryFieldTest : public ControlsTest {
 protected:
  // The base SetUp comes first because it makes the owner window that the field becomes a child
  // of. The focus is needed for injected keys to reach the field.
  void SetUp() override {
    ControlsTest::SetUp();
    field_ = Make(WC_ENTRYFIELD, Kind::EntryField, 0, 10, 10, 150, 20, kField);
    Focus(field_);
  }
  // Shift is released again at the end; left down, it would turn later caret moves into
  // selections.
  void Shifted(const std::string& key) {
    Execute("key down Shift");
    Key(key);
    Execute("key up Shift");
  }
  HWND field_ = NULLHANDLE;
};

TEST_F(EntryFieldTest, EditingKeys) {
  struct Step {
    std::function<void()> act;
    const char* text;
  };
  // The steps share one field, so each starts from the text and caret the one before left. In the
  // fourth, Left puts the caret between the two l's of "ell", Shift+Left selects the middle
  // letter, and X replaces it. The sixth shows that deleting in an empty field does nothing.
  const std::vector<Step> steps = {
      {[&] { Type("hello"); }, "hello"},
      {[&] { Key("Home"); Key("Delete"); }, "ello"},
      {[&] { Key("End"); Key("Backspace"); }, "ell"},
      {[&] { Key("Left"); Shifted("Left"); Type("X"); }, "eXl"},  // typing replaces the selection
      {[&] { Key("Home"); Shifted("End"); Key("Delete"); }, ""},
      {[&] { Key("Backspace"); Key("Delete"); }, ""},
      {[&] { Type("a b"); Key("Left"); Key("Right"); Key("Space"); }, "a b "},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].act();
    EXPECT_EQ(Text(field_), steps[i].text) << "step " << i;
  }
  EXPECT_EQ(DumpOf(field_)["text"], "a b ");
}

TEST_F(EntryFieldTest, TextLimitDefaultsTo32) {
  Type(std::string(40, 'm'));
  EXPECT_EQ(Text(field_), std::string(32, 'm'));
  // Emptied first, so that the new limit is tested on typing alone: of the six letters the last
  // two are dropped.
  WinSetWindowText(field_, "");
  WinSendMsg(field_, EM_SETTEXTLIMIT, MPFROMSHORT(4), MPVOID);
  Type("abcdef");
  EXPECT_EQ(Text(field_), "abcd");
}

TEST_F(EntryFieldTest, NotifiesChangesAndPassesOnKeysItDoesNotUse) {
  Type("ab");
  Key("Newline");
  Key("Tab");
  Key("Up");
  // Each typed letter reports its own change, hence two EN_CHANGE lines for "ab". The other three
  // keys leave the text alone and reach the owner as WM_CHAR, in the order pressed.
  EXPECT_EQ(Take(), (Log{"WM_CONTROL 110 EN_CHANGE", "WM_CONTROL 110 EN_CHANGE", "WM_CHAR Newline", "WM_CHAR Tab",
                         "WM_CHAR Up"}));
  // Asking also clears the changed flag, so the second query, with no typing between, answers
  // FALSE.
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(field_, EM_QUERYCHANGED, MPVOID, MPVOID)));
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(field_, EM_QUERYCHANGED, MPVOID, MPVOID)));
}

TEST_F(EntryFieldTest, ReadOnlyFieldTakesNoTyping) {
  const HWND ro = Make(WC_ENTRYFIELD, Kind::EntryField, ES_READONLY, 10, 40, 150, 20, kField + 1, "fixed");
  Focus(ro);
  Type("x");
  Key("Backspace");
  EXPECT_EQ(Text(ro), "fixed");
  // A refused key is handed to the owner like an unused one, and no EN_CHANGE appears because the
  // text stayed the same.
  EXPECT_EQ(Take(), (Log{"WM_CHAR x", "WM_CHAR Backspace"}));
}

}  // namespace
}  // namespace controls_test
