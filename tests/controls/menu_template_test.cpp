// The text form of menu templates.
#include <gtest/gtest.h>

#include "pmwin/controls/menu_template.h"

namespace {

using controls::MenuTemplateItem;
using controls::ParseMenuTemplate;
using Kind = MenuTemplateItem::Kind;

TEST(MenuTemplate, NestedSubmenusSeparatorsAndAttributes) {
  const auto items = ParseMenuTemplate(
      "# the context menu\n"
      "submenu 131 \"~Open Object\" disabled\n"
      "  item 132 \"~WPS Default\"\n"
      "  submenu 140 \"~More\"\n"
      "    item 141 \"Deep # not a comment\"   # a comment\n"
      "  end\n"
      "  separator\n"
      "end\n"
      "\n"
      "separator\n"
      "item 150 \"Text\" disabled checked\n");
  // These checks are ASSERTs because the lines below dereference the result and index into it;
  // going on after a failure would read items that do not exist.
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  const MenuTemplateItem& open = (*items)[0];
  EXPECT_EQ(open.kind, Kind::Submenu);
  EXPECT_EQ(open.id, 131);
  EXPECT_EQ(open.text, "~Open Object");
  EXPECT_TRUE(open.disabled);
  // The inner end closes only submenu 140, so the separator after it is the third child of 131 and
  // not a top-level entry.
  ASSERT_EQ(open.children.size(), 3u);
  EXPECT_EQ(open.children[0].text, "~WPS Default");
  // The disabled attribute of submenu 131 stays on that entry and is not copied to its children.
  EXPECT_FALSE(open.children[0].disabled);
  ASSERT_EQ(open.children[1].children.size(), 1u);
  // A # between quotes is part of the text; the one after the closing quote starts a comment.
  EXPECT_EQ(open.children[1].children[0].text, "Deep # not a comment");
  EXPECT_EQ(open.children[2].kind, Kind::Separator);
  EXPECT_EQ((*items)[1].kind, Kind::Separator);
  EXPECT_EQ((*items)[2].id, 150);
  EXPECT_TRUE((*items)[2].disabled);
  EXPECT_TRUE((*items)[2].checked);
}

TEST(MenuTemplate, MalformedTemplatesAreRefused) {
  // One bad line refuses the whole template, with no partial result. The id 70000 fails because it
  // does not fit in 16 bits, whose largest value is 65535.
  for (const char* text : {
           "item 1 \"open\nend\n",            // unterminated text
           "submenu 1 \"a\"\n",               // missing end
           "end\n",                           // end without submenu
           "item x \"a\"\n",                  // bad id
           "item 70000 \"a\"\n",              // id out of range
           "item 1 a\n",                      // text not quoted
           "item 1 \"a\" bold\n",             // unknown attribute
           "submenu 1 \"a\" checked\nend\n",  // submenus are not checked
           "button 1 \"a\"\n",                // unknown word
       }) {
    EXPECT_FALSE(ParseMenuTemplate(text)) << text;
  }
  // A template with only comments and blank lines is valid: the result is present but holds no
  // items, which callers can tell from a refusal.
  const auto empty = ParseMenuTemplate("# nothing\n\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
