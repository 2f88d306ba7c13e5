/*
 * Turns pointer pictures drawn as rows of characters into ARGB images, either from resource text
 * or from tables built into the code. The text is read line by line into candidate images, a
 * colour table and one hot spot; the best complete candidate is then coloured and copied out. Both
 * routes share one mapping from characters to pixels, but the built-in tables use no colour table.
 * Nothing here keeps state between calls or takes a lock.
 */
#include "pmwin/pointer_file.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pmwin/pmwin.h"

namespace pmwin {

namespace {

struct Image {
  LONG width = 0, height = 0;
  bool color = false;
  std::vector<std::string> rows;
};

// The text's own colours are looked up first, so a colour line may redefine even '#' or 'o'. A
// listed colour is made opaque: 0x00FF00 becomes 0xFF00FF00.
uint32_t Argb(char c, const std::map<char, uint32_t>& colors) {
  auto it = colors.find(c);
  if (it != colors.end()) return 0xFF000000u | it->second;
  if (c == '#') return 0xFF000000u;
  if (c == 'o') return 0xFFFFFFFFu;
  return 0;  // '.' and anything unknown: transparent
}

// Takes the width from the first row, so the rows of a table must be equally long for the pixel
// list to match width times height.
display::PointerImage FromRows(const std::vector<std::string>& rows, LONG xHot, LONG yHot, const char* name) {
  display::PointerImage p;
  p.name = name;
  p.height = static_cast<LONG>(rows.size());
  p.width = rows.empty() ? 0 : static_cast<LONG>(rows[0].size());
  p.xHot = xHot;
  p.yHot = yHot;
  for (const std::string& row : rows)
    for (char c : row) p.argb.push_back(Argb(c, {}));
  return p;
}

}  // namespace

bool ParsePointerText(std::string_view text, display::PointerImage& out) {
  std::istringstream in{std::string(text)};
  std::string line;
  std::map<char, uint32_t> colors;
  // Pixels are coloured only after the whole text is read, so colour lines may stand before or
  // after the rows that use them.
  std::vector<Image> images;
  LONG xHot = 0, yHot = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    // Rows may begin with '#' (black), so inside an image a token of the
    // image's width is a row, not a comment.
    if (!images.empty() && static_cast<LONG>(images.back().rows.size()) < images.back().height) {
      if (static_cast<LONG>(first.size()) == images.back().width) {
        images.back().rows.push_back(first);
        continue;
      }
    }
    if (first[0] == '#') continue;
    if (first == "hotspot") {
      // One hot spot serves the whole text: the last such line holds, whichever image is chosen.
      words >> xHot >> yHot;
    } else if (first == "color") {
      std::string ch, hex;
      // A key longer than one character is ignored, and a repeated key takes its latest colour.
      if (words >> ch >> hex && ch.size() == 1) colors[ch[0]] = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    } else if (first == "image") {
      Image img;
      std::string kind;
      words >> img.width >> img.height >> kind;
      img.color = kind == "color";
      // An image with a side outside 1 to 256 is not added, so no rows are collected for it.
      if (img.width > 0 && img.height > 0 && img.width <= 256 && img.height <= 256) images.push_back(img);
    }
  }
  const Image* best = nullptr;
  auto distance = [](const Image& i) { return std::abs(i.width - 32) + std::abs(i.height - 32); };
  for (const Image& img : images) {
    // An image with fewer rows than its header promised is passed over, because its pixel list
    // would be too short.
    if (static_cast<LONG>(img.rows.size()) != img.height) continue;
    // Colour beats mono whatever the size; within a kind the smaller distance wins and a tie keeps
    // the earlier image. A 40 x 40 image is 8 + 8 = 16 away and loses to a 32 x 32 one at 0.
    if (!best || (img.color && !best->color) || (img.color == best->color && distance(img) < distance(*best)))
      best = &img;
  }
  if (!best) return false;
  out = display::PointerImage{};
  out.width = best->width;
  out.height = best->height;
  out.xHot = xHot;
  out.yHot = yHot;
  for (const std::string& row : best->rows)
    for (char c : row) out.argb.push_back(Argb(c, colors));
  return true;
}

display::PointerImage SystemPointerImage(LONG id) {
  switch (id) {
    case SPTR_WAIT:
      return FromRows({"################", "#oooooooooooooo#", "################", ".#oooooooooooo#.",
                       ".#oooooooooooo#.", "..#oo#oo#oo#o#..", "...#oo#oo#oo#...", "....#oo#oo##....",
                       ".....#oooo#.....", "......#oo#......", "......#oo#......", ".....#oooo#.....",
                       "....#ooo#oo#....", "...#ooo#ooo##...", "..#oo#oo#oo#o#..", ".#oooooooooooo#.",
                       ".#oooooooooooo#.", "################", "#oooooooooooooo#", "################"},
                      8, 10, "wait");
    case SPTR_TEXT:
      return FromRows({"###.###", "...#...", "...#...", "...#...", "...#...", "...#...", "...#...", "...#...",
                       "...#...", "...#...", "...#...", "...#...", "###.###"},
                      3, 6, "text");
    case SPTR_MOVE:
      return FromRows({"......#......", ".....###.....", "....#####....", "......#......", "..#...#...#..",
                       ".##...#...##.", "#############", ".##...#...##.", "..#...#...#..", "......#......",
                       "....#####....", ".....###.....", "......#......"},
                      6, 6, "move");
    default:
      return FromRows({"#...........", "##..........", "#o#.........", "#oo#........", "#ooo#.......",
                       "#oooo#......", "#ooooo#.....", "#oooooo#....", "#ooooooo#...", "#oooooooo#..",
                       "#ooooo#####.", "#oo#oo#.....", "#o#.#oo#....", "##..#oo#....", "#....#oo#...",
                       ".....#oo#...", "......#oo#..", "......#oo#..", ".......##..."},
                      0, 18, "arrow");
  }
}

}  // namespace pmwin
