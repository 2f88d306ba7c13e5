/*
 * Drives the program with key commands and judges it by the JSON dumps of its windows. WalkFiles
 * and StartEnteringFolder send the keys, while the lists, the title and the frame's place are read
 * from a fresh dump on each call. ExpectCleanExit drops the shared session, so later checks need a
 * new one.
 */
#include "hostile_fixture.h"

#include <algorithm>

#include "app/app_state.h"

namespace hostile {

void Hostile::ExpectResponsive(const std::string& what, const std::string& title) {
  json dump = Session().Dump();
  EXPECT_EQ(dump.value("title", std::string()), title) << what;
}

void Hostile::WalkFiles(size_t count) {
  for (size_t i = 0; i < count; ++i) {
    Ok(i == 0 ? "key Home" : "key Down");
    Settle();
    ExpectResponsive("after selecting file " + std::to_string(i));
  }
}

void Hostile::ExpectCleanExit(const std::string& what) {
  EXPECT_EQ(Session().Finish(20000), 0) << what;
  session_.reset();
}

namespace {

std::vector<std::string> Items(const json& list) {
  std::vector<std::string> items;
  for (const json& item : list.value("items", json::array()))
    items.push_back(item.is_string() ? item.get<std::string>() : item.dump());
  return items;
}

}  // namespace

std::vector<std::string> Hostile::FileItems() { return Items(FindWindow(Dump(), "WC_LISTBOX", ID_FILES)); }

std::vector<std::string> Hostile::DirItems() { return Items(FindWindow(Dump(), "WC_LISTBOX", ID_DIRS)); }

void Hostile::StartEnteringFolder(const std::string& name) {
  std::vector<std::string> items = DirItems();
  auto it = std::find(items.begin(), items.end(), name);
  ASSERT_NE(it, items.end()) << "no folder " << name;
  for (int i = 0; i < 10; ++i) {
    json dump = Dump();
    // Absent fields default to 0 and -1, which differ, so a dump without them does not pass for
    // focus on the list.
    if (dump.value("focus", 0L) == FindWindow(dump, "WC_LISTBOX", ID_DIRS).value("hwnd", -1L)) break;
    Ok("key Tab");
    Settle();
  }
  Ok("key Home");
  // An entry at index 2 takes two Downs after Home.
  for (auto i = items.begin(); i != it; ++i) Ok("key Down");
  Ok("key Newline");
}

std::vector<long> Hostile::FrameRect() { return Rect(FindWindow(Dump(), "WC_FRAME")); }

}  // namespace hostile
