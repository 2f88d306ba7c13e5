/*
 * Turns the text of a menu template into a tree of items. The text is taken line by line: each
 * line is split into words, and the first word decides what is added. Nesting is held in two
 * stacks that grow and shrink together, one of item lists being filled and one of submenus still
 * waiting for their end. A line that doesn't fit stops the parse at once, so the caller gets a
 * whole tree or nothing.
 */
#include "pmwin/controls/menu_template.h"

#include <cctype>
#include <charconv>

namespace controls {
namespace {

// One line's words; a quoted text is one word (kept without its quotes and
// marked as quoted). A "#" outside quotes ends the line.
struct Word {
  std::string text;
  bool quoted = false;
};

std::optional<std::vector<Word>> SplitLine(std::string_view line) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const size_t end = line.find('"', i + 1);
      // A quote without a partner on the same line fails the line. An empty pair of quotes is fine
      // and gives a quoted word of length zero.
      if (end == std::string_view::npos) return std::nullopt;
      words.push_back({std::string(line.substr(i + 1, end - i - 1)), true});
      i = end + 1;
    } else {
      size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '#') ++end;
      words.push_back({std::string(line.substr(i, end - i)), false});
      i = end;
    }
  }
  return words;
}

// The whole word must be decimal digits: "12x" and "-1" fail, 65535 is the largest id and 65536
// fails. id is written only on success.
bool ParseId(const Word& w, USHORT& id) {
  if (w.quoted) return false;
  unsigned value = 0;
  const auto [p, ec] = std::from_chars(w.text.data(), w.text.data() + w.text.size(), value);
  if (ec != std::errc() || p != w.text.data() + w.text.size() || value > 0xFFFF) return false;
  id = static_cast<USHORT>(value);
  return true;
}

}  // namespace

std::optional<std::vector<MenuTemplateItem>> ParseMenuTemplate(std::string_view text) {
  // The stack holds one list more than open has submenus: the front is the top level, the back
  // takes the next item.
  std::vector<std::vector<MenuTemplateItem>> stack(1);
  std::vector<MenuTemplateItem> open;  // submenus waiting for their "end"
  size_t pos = 0;
  // The <= lets an empty text or a last line without a newline have its pass; pos then becomes
  // size + 1 and ends the loop.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const auto words = SplitLine(text.substr(pos, eol - pos));
    pos = eol + 1;
    if (!words) return std::nullopt;
    if (words->empty()) continue;
    const std::string& verb = (*words)[0].text;
    if (verb == "separator" && words->size() == 1) {
      MenuTemplateItem sep;
      sep.kind = MenuTemplateItem::Kind::Separator;
      stack.back().push_back(sep);
    } else if (verb == "end" && words->size() == 1) {
      if (open.empty()) return std::nullopt;
      MenuTemplateItem sub = std::move(open.back());
      open.pop_back();
      // The list on top holds what came since the submenu line. It must be popped before the push
      // below, so that the submenu lands in its parent's list.
      sub.children = std::move(stack.back());
      stack.pop_back();
      stack.back().push_back(std::move(sub));
    } else if ((verb == "item" || verb == "submenu") && words->size() >= 3 && (*words)[2].quoted) {
      MenuTemplateItem item;
      item.kind = verb == "item" ? MenuTemplateItem::Kind::Item : MenuTemplateItem::Kind::Submenu;
      if (!ParseId((*words)[1], item.id)) return std::nullopt;
      item.text = (*words)[2].text;
      for (size_t i = 3; i < words->size(); ++i) {
        const Word& w = (*words)[i];
        if (!w.quoted && w.text == "disabled") {
          item.disabled = true;
        } else if (!w.quoted && w.text == "checked" && verb == "item") {
          item.checked = true;
        } else {
          return std::nullopt;
        }
      }
      if (verb == "item") {
        stack.back().push_back(std::move(item));
      } else {
        open.push_back(std::move(item));
        stack.emplace_back();
      }
    } else {
      return std::nullopt;
    }
  }
  if (!open.empty()) return std::nullopt;
  return std::move(stack.front());
}

}  // namespace controls
