// The text form of menu templates (RT_MENU resources, docs/resources.md):
// item, submenu ... end, separator; "#" starts a comment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os2types.h"

namespace controls {

struct MenuTemplateItem {
  enum class Kind { Item, Submenu, Separator };
  Kind kind = Kind::Item;
  USHORT id = 0;
  std::string text;
  bool disabled = false;
  bool checked = false;
  std::vector<MenuTemplateItem> children;  // a submenu's items
};

// Nothing for a malformed template (unknown word, missing or extra "end",
// bad id or text), so that WinLoadMenu fails instead of half-building.
std::optional<std::vector<MenuTemplateItem>> ParseMenuTemplate(std::string_view text);

}  // namespace controls
