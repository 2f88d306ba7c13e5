// The context menu in the running program: its items by state, the
// gestures that show it or run the default action, and its commands.
#include <sched.h>

#include <fstream>
#include <iterator>

#include "colour_profiles.h"
#include "image_bytes.h"
#include "program_fixture.h"

namespace preview_test {
namespace {

// Opens the menu with the mouse, works it by keyboard and reads it back from the dump. ShowMenu
// leaves the menu open, so the caller must choose an item or send Esc before the next showing.
class Menu : public ProgramTest {
 protected:
  // A button 2 click on the canvas, and the menu that it shows. The place
  // moves each time, so that two showings never make a double click.
  json ShowMenu() {
    // The first showing is at 120, 120, the second at 40, 40, and so on in turn.
    const long at = (shown_++ % 2) ? 40 : 120;
    Ok("click 2 " + CanvasPoint(at, at));
    // Settle and not Wait, because the menu is also shown while a load is held and cannot end.
    Session().Settle();
    json dump = Dump();
    json menu = ShownMenu(dump);
    EXPECT_FALSE(menu.is_null()) << "no menu shown";
    return menu;
  }
  void Keys(std::initializer_list<const char*> keys) {
    for (const char* k : keys) Ok(std::string("key ") + k);
    Wait();
  }
  // The shown menu window whose items hold `id`, opened by the keys given.
  json OpenedSubmenu(ULONG id) {
    // Only the direct items of a window are compared. The top menu therefore does not match an id
    // that sits in one of its submenus, and the result is null as long as that submenu is not
    // open.
    json dump = Dump();
    for (const json& w : dump["windows"])
      if (w.value("class", "") == "WC_MENU" && w.value("visible", false))
        for (const json& item : w["items"])
          if (item.value("id", 0UL) == id) return w;
    return json();
  }
  int shown_ = 0;
};

// Searches depth first through the nested submenus and gives null when the id is nowhere. The
// pointer leads into the caller's json, so that object must outlive it; a temporary would leave it
// dangling.
const json* Item(const json& items, ULONG id) {
  for (const json& item : items) {
    if (item.value("id", 0UL) == id) return &item;
    // The item is const, and operator[] on a const json requires the key to exist, so the dump has
    // to give each item a "submenu", even one without a menu of its own.
    if (item["submenu"].is_array())
      if (const json* inner = Item(item["submenu"], id)) return inner;
  }
  return nullptr;
}

// Keeps the order of one menu level, so comparing the result checks order, count and absence of
// extra items at once. Separators are left out and submenus are not entered.
std::vector<ULONG> Ids(const json& items) {
  std::vector<ULONG> ids;
  for (const json& item : items)
    if (!item.value("separator", false)) ids.push_back(item.value("id", 0UL));
  return ids;
}

TEST_F(Menu, EnablesItemsByStateAndChecksThePriority) {
  AddQuadrantImage("a.bmp", 32, 32);
  AddFile("b-notes.txt", {'n', 'o', '\n'});
  Config config;
  config.objectPrograms = {{"Viewer", "true"}};
  Start(config);
  struct Expect {
    bool openObject, image, filename;
  };
  // Shows the menu, compares the three items that depend on the state and closes the menu again,
  // so that calls can follow each other.
  auto check = [&](const char* state, Expect want) {
    SCOPED_TRACE(state);
    json menu = ShowMenu();
    const json& items = menu["items"];
    ASSERT_NE(Item(items, IDM_OPEN_OBJECT), nullptr);
    EXPECT_EQ(!(*Item(items, IDM_OPEN_OBJECT))["disabled"].get<bool>(), want.openObject);
    EXPECT_EQ(!(*Item(items, IDM_COPY_IMAGE))["disabled"].get<bool>(), want.image);
    EXPECT_EQ(!(*Item(items, IDM_COPY_NAME))["disabled"].get<bool>(), want.filename);
    // These items do not depend on a selection or a preview and must be enabled in all three
    // states checked.
    for (ULONG id : {IDM_OPEN_FOLDER, IDM_COPY, IDM_PRIORITY, IDM_PRIO_HIGH, IDM_PRIO_NORMAL, IDM_PRIO_LOW, IDM_EXIT,
                     IDM_EXIT_NORMAL, IDM_EXIT_FORCE, IDM_FLD_DEFAULT, IDM_FLD_DETAILS})
      EXPECT_FALSE((*Item(items, id))["disabled"].get<bool>()) << id;
    // Nothing in this test changes the priority, so the mark stays on normal throughout.
    EXPECT_FALSE((*Item(items, IDM_PRIO_HIGH))["checked"].get<bool>());
    EXPECT_TRUE((*Item(items, IDM_PRIO_NORMAL))["checked"].get<bool>());
    EXPECT_FALSE((*Item(items, IDM_PRIO_LOW))["checked"].get<bool>());
    // Each showing starts from the template: the program item never piles up.
    EXPECT_EQ(Ids((*Item(items, IDM_OPEN_OBJECT))["submenu"]),
              (std::vector<ULONG>{IDM_OBJ_DEFAULT, IDM_OBJ_SETTINGS, IDM_OBJ_PROGRAM_FIRST}));
    Keys({"Esc"});
  };
  check("nothing selected", {false, false, false});
  SelectFirstFile();
  check("a preview", {true, true, true});

  // The selection moves to b-notes.txt while its load is held. The name is known already and can
  // be copied, but opening the object and copying the image have to wait.
  Ok("suspend 2");
  Ok("key Down");
  Session().Settle();
  // The canvas stands under the frame now; button 2 still reaches it.
  json menu = ShowMenu();
  ASSERT_FALSE(menu.is_null()) << "the menu is shown during a load";
  EXPECT_TRUE((*Item(menu["items"], IDM_OPEN_OBJECT))["disabled"].get<bool>());
  EXPECT_TRUE((*Item(menu["items"], IDM_COPY_IMAGE))["disabled"].get<bool>());
  EXPECT_FALSE((*Item(menu["items"], IDM_COPY_NAME))["disabled"].get<bool>());
  EXPECT_FALSE((*Item(menu["items"], IDM_PRIO_LOW))["disabled"].get<bool>());
  // Sent directly, because Keys ends with Wait and the load is still held at this point.
  Ok("key Esc");
  Ok("resume 2");
  Wait();
  // A text file yields no bitmap, so after the load the object can be opened and its name copied,
  // but the image item stays disabled.
  check("after a load without a bitmap", {true, false, true});
}

TEST_F(Menu, ProgramItemsAndDefaultsFollowTheConfiguration) {
  struct Case {
    const char* what;
    std::string action;
    std::vector<std::pair<std::string, std::string>> objects, folders;
    std::vector<ULONG> objectIds, folderIds;
    ULONG objectDefault, folderDefault;
  };
  std::vector<std::pair<std::string, std::string>> ten;
  std::vector<ULONG> tenIds, tenFolderIds;
  for (int i = 0; i < 10; ++i) {
    ten.push_back({"Program " + std::to_string(i), "true"});
    // Program items have consecutive ids, so program i is expected at the first id plus i.
    tenIds.push_back(IDM_OBJ_PROGRAM_FIRST + i);
    tenFolderIds.push_back(IDM_FLD_PROGRAM_FIRST + i);
  }
  const std::vector<ULONG> objectBase = {IDM_OBJ_DEFAULT, IDM_OBJ_SETTINGS};
  const std::vector<ULONG> folderBase = {IDM_FLD_DEFAULT, IDM_FLD_SETTINGS, IDM_FLD_ICON, IDM_FLD_TREE,
                                         IDM_FLD_DETAILS};
  auto join = [](std::vector<ULONG> a, const std::vector<ULONG>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The default follows the action alone: with "Program" and no programs it is the id of a first
  // program that has no item. An empty name ends the list, so of View, "" and Edit only View gets
  // an item.
  const Case cases[] = {
      {"no programs, desktop default", "WPS", {}, {}, objectBase, folderBase, IDM_OBJ_DEFAULT, IDM_FLD_DEFAULT},
      {"no programs, program default", "Program", {}, {}, objectBase, folderBase, IDM_OBJ_PROGRAM_FIRST,
       IDM_FLD_PROGRAM_FIRST},
      {"ten of each", "Program", ten, ten, join(objectBase, tenIds), join(folderBase, tenFolderIds),
       IDM_OBJ_PROGRAM_FIRST, IDM_FLD_PROGRAM_FIRST},
      {"an empty name in the middle", "WPS", {{"View", "true"}, {"", "true"}, {"Edit", "true"}}, {{"Shell", "true"}},
       join(objectBase, {IDM_OBJ_PROGRAM_FIRST}), join(folderBase, {IDM_FLD_PROGRAM_FIRST}), IDM_OBJ_DEFAULT,
       IDM_FLD_DEFAULT},
  };
  AddFile("notes.txt", {'n', 'o', '\n'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config config;
    config.action = c.action;
    config.objectPrograms = c.objects;
    config.folderPrograms = c.folders;
    Start(config);
    SelectFirstFile();
      json menu = ShowMenu();
    const json* open = Item(menu["items"], IDM_OPEN_OBJECT);
    const json* folder = Item(menu["items"], IDM_OPEN_FOLDER);
    ASSERT_TRUE(open && folder);
    EXPECT_EQ(Ids((*open)["submenu"]), c.objectIds);
    EXPECT_EQ(Ids((*folder)["submenu"]), c.folderIds);
    // The ids alone would not show that the names are in order; the text of the last item does.
    if (c.objects.size() == 10) {
      EXPECT_EQ((*open)["submenu"].back()["text"], "Program 9");
    }

    // Down and Right open the object submenu; Left, Down and Right go back and open the folder
    // one. The default and the cascade flag are read from the submenu's own window, so it has to
    // be open.
    Keys({"Down", "Right"});
    json objectMenu = OpenedSubmenu(IDM_OBJ_DEFAULT);
    EXPECT_EQ(objectMenu.value("default", 0UL), c.objectDefault);
    EXPECT_TRUE(objectMenu.value("conditionalCascade", false));
    Keys({"Left", "Down", "Right"});
    json folderMenu = OpenedSubmenu(IDM_FLD_DEFAULT);
    EXPECT_EQ(folderMenu.value("default", 0UL), c.folderDefault);
    EXPECT_TRUE(folderMenu.value("conditionalCascade", false));
    // One Esc for the submenu and one for the menu itself.
    Keys({"Esc", "Esc"});
    EXPECT_EQ(Session().Finish(), 0);
    session_.reset();
  }
}

TEST_F(Menu, ShowsWhereButtonTwoClicksAndAtTheCentreForSpace) {
  Start();
  json dump = Dump();
  std::vector<long> canvas = Rect(FindWindow(dump, "Canvas"));
  struct Case {
    std::string input;
    long x, y;  // canvas coordinates of the menu's upper-left corner
  };
  // The click is 10 to the right of and 150 above the canvas origin, and the menu must start
  // there. Space has no place of its own and uses the middle of the 160 x 160 canvas.
  const Case cases[] = {
      {"click 2 " + std::to_string(canvas[0] + 10) + " " + std::to_string(canvas[1] + 150), 10, 150},
      {"key Space", 80, 80},
  };
  // Space reaches the canvas only while it has the focus; the click would do without.
  FocusCanvas();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Ok(c.input);
    Wait();
    json shown = Dump();
    json menu = ShownMenu(shown);
    ASSERT_FALSE(menu.is_null());
    std::vector<long> r = Rect(menu);
    EXPECT_EQ(r[0], canvas[0] + c.x);
    // A rectangle starts at its lower edge, so y plus height is the upper edge: the menu hangs
    // down from the point.
    EXPECT_EQ(r[1] + r[3], canvas[1] + c.y);
    Keys({"Esc"});
  }
}

TEST_F(Menu, DoubleClickAndNewlineOpenTheDefaultActionButKeypadEnterDoesNot) {
  AddFile("notes.txt", {'n', 'o', '\n'});
  Start();
  const std::string centre = CanvasPoint(80, 80);
  Ok("dblclick 1 " + centre);
  Wait();
  EXPECT_TRUE(Dump()["objects"].empty()) << "nothing selected";

  SelectFirstFile();
  FocusCanvas();
  Keys({"Enter"});
  EXPECT_TRUE(Dump()["objects"].empty()) << "keypad Enter is not Newline";
  Keys({"Newline"});
  Ok("dblclick 1 " + centre);
  Wait();
  json objects = Dump()["objects"];
  // One object comes from Newline and one from the second double click. The keypad Enter and the
  // double click without a selection must add none.
  ASSERT_EQ(objects.size(), 2u);
  for (const json& o : objects) {
    EXPECT_EQ(o["path"], "C:\\pics\\notes.txt");
    EXPECT_EQ(o["view"], 0);  // the default view
  }
}

TEST_F(Menu, OpenCommandsNameTheRightPathAndView) {
  AddFile("notes.txt", {'n', 'o', '\n'});
  Start();
  SelectFirstFile();
  struct Case {
    std::vector<const char*> keys;  // after Space
    std::string path;
    long view;
  };
  const std::string file = "C:\\pics\\notes.txt", folder = "C:\\pics";
  // One Down selects the object cascade, two select the folder cascade, and Right enters the
  // submenu, where a letter chooses the item. A lone "o" or "f" runs the cascade's default without
  // opening it.
  const Case cases[] = {
      {{"o"}, file, 0},                            // the cascade item runs its default
      {{"Down", "Right", "w"}, file, 0},           // ~WPS Default
      {{"Down", "Right", "n"}, file, 2},           // ~Notebook
      {{"f"}, folder, 0},                          // Open ~Folder's default
      {{"Down", "Down", "Right", "w"}, folder, 0},
      {{"Down", "Down", "Right", "n"}, folder, 2},
      {{"Down", "Down", "Right", "i"}, folder, 1},
      {{"Down", "Down", "Right", "t"}, folder, 101},
      {{"Down", "Down", "Right", "d"}, folder, 102},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.back());
    ShowMenu();
    for (const char* k : c.keys) Ok(std::string("key ") + k);
    Wait();
    json objects = Dump()["objects"];
    // The list grows over the whole test, so each round must add exactly one entry, and the last
    // one is the one to judge.
    ASSERT_EQ(objects.size(), ++expected);
    EXPECT_EQ(objects.back()["path"], c.path);
    EXPECT_EQ(objects.back()["view"], c.view);
  }
}

TEST_F(Menu, CascadeWhoseDefaultProgramIsMissingClosesWhenChosen) {
  AddFile("notes.txt", {'n', 'o', '\n'});
  Config config;
  config.action = "Program";  // the defaults are the first programs, and none is configured
  Start(config);
  SelectFirstFile();
  // The default id belongs to no item, so choosing the cascade has nothing to run. It must start
  // no program and must not fall back to opening the object on the desktop.
  for (const char* key : {"o", "f"}) {
    SCOPED_TRACE(key);
    ShowMenu();
    Keys({key});
    json dump = Dump();
    EXPECT_TRUE(ShownMenu(dump).is_null()) << "the menu closed";
    EXPECT_TRUE(dump["sessions"].empty());
    EXPECT_TRUE(dump["objects"].empty());
  }
}

TEST_F(Menu, CopiesTheImageAndTheFullName) {
  AddQuadrantImage("a.bmp", 40, 30);
  Start();
  SelectFirstFile();
  ShowMenu();
  // The first letter opens the copy submenu, the second chooses the image.
  Keys({"c", "i"});
  json clip = Dump()["clipboard"];
  ASSERT_TRUE(clip.contains("bitmap")) << clip.dump();
  // The copy has the size of the file, not that of the preview enlarged to fit the canvas.
  EXPECT_EQ(clip["bitmap"]["cx"], 40);
  EXPECT_EQ(clip["bitmap"]["cy"], 30);
  const std::string png = Root() + "/clip.png";
  Ok("clipboard " + png);
  Screenshot copy;
  ASSERT_TRUE(ReadPng(png, copy.pels, copy.width, copy.height));
  ASSERT_EQ(copy.width, 40);
  ASSERT_EQ(copy.height, 30);
  // At counts from the lower-left corner. Four different corners reveal a flipped or mirrored copy
  // as well as swapped red and blue.
  EXPECT_EQ(copy.At(0, 0), 0x0000FFu);
  EXPECT_EQ(copy.At(39, 29), 0x00FF00u);
  EXPECT_EQ(copy.At(0, 29), 0xFF0000u);
  EXPECT_EQ(copy.At(39, 0), 0xFFFF00u);

  ShowMenu();
  Keys({"c", "f"});
  clip = Dump()["clipboard"];
  // Comparing the whole object shows that the text has replaced the bitmap: a leftover "bitmap"
  // entry would fail here.
  EXPECT_EQ(clip, json({{"text", "C:\\pics\\a.bmp"}}));
  const std::string text = Root() + "/clip.txt";
  Ok("clipboard " + text);
  std::ifstream file(text, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "C:\\pics\\a.bmp") << "no line end";
}

TEST_F(Menu, CopiedImageHoldsTheColoursAsShown) {
  // A Display P3 PNG: left half one colour, right half another.
  const std::vector<std::vector<int>> colours = {{200, 120, 40}, {70, 90, 200}};
  test_bytes::PngSpec png;
  png.width = 40;
  png.height = 30;
  std::vector<uint8_t> row;
  // Columns 0 to 19 take the first colour and 20 to 39 the second, three bytes each, which makes a
  // row of 120 bytes that is then used for all 30 rows.
  for (uint32_t x = 0; x < png.width; ++x)
    for (int c : colours[x < png.width / 2 ? 0 : 1]) row.push_back(static_cast<uint8_t>(c));
  png.rows.assign(png.height, row);
  png.icc = test_colour::DisplayP3Profile();
  const std::string profile = Root() + "/p3.icc";
  // The same profile bytes go to a file for transicc and into the PNG, so the reference and the
  // program convert from the same colour space.
  test_bytes::SaveFile(profile, png.icc);
  test_bytes::WritePng(PicsFolder() + "/p3.png", png);
  Start();
  SelectFirstFile();
  ShowMenu();
  Keys({"c", "i"});
  const std::string copied = Root() + "/clip.png";
  Ok("clipboard " + copied);
  Screenshot copy;
  ASSERT_TRUE(ReadPng(copied, copy.pels, copy.width, copy.height));
  ASSERT_EQ(copy.width, 40);
  // transicc gives an independent conversion to sRGB. The tolerance of 2 per channel allows for
  // different rounding.
  auto expected = test_colour::Transicc(profile, "*sRGB", colours);
  ASSERT_EQ(expected.size(), colours.size()) << "transicc failed";
  for (size_t i = 0; i < colours.size(); ++i) {
    // Columns 10 and 30 lie in the middle of the two halves, away from the seam and the edges.
    const uint32_t pel = copy.At(i ? 30 : 10, 15);
    EXPECT_NEAR(static_cast<int>(pel >> 16), expected[i][0], 2) << i;
    EXPECT_NEAR(static_cast<int>(pel >> 8 & 0xFF), expected[i][1], 2) << i;
    EXPECT_NEAR(static_cast<int>(pel & 0xFF), expected[i][2], 2) << i;
  }
}

TEST_F(Menu, ImageCopyIsRefusedWithoutAPreview) {
  AddFile("notes.txt", {'n', 'o', '\n'});
  Start();
  SelectFirstFile();
  ShowMenu();
  // Copying the name first puts a known content on the clipboard. A refused image copy then shows
  // as no change, which an empty clipboard would prove less well.
  Keys({"c", "f"});
  json before = Dump()["clipboard"];
  ShowMenu();
  Keys({"c", "i"});  // disabled: nothing is chosen
  EXPECT_EQ(Dump()["clipboard"], before);
}

TEST_F(Menu, PriorityItemsChangeTheLoadersScheduling) {
  Start();
  // Counts over all threads of the program, so a change that also hit the user interface thread
  // would show as 2.
  auto idleThreads = [this] {
    int n = 0;
    for (const Scheduling& s : ThreadSchedulings()) n += s.policy == SCHED_IDLE;
    return n;
  };
  // The platform's own report on thread 2, the loader; the tests compare it with the scheduling
  // read from the system.
  auto loaderEntry = [this] {
    json threads = Dump()["threads"];
    for (const json& t : threads)
      if (t.value("tid", 0) == 2) return t;
    return json();
  };
  ASSERT_EQ(idleThreads(), 0);

  ShowMenu();
  Keys({"p", "l"});
  EXPECT_EQ(idleThreads(), 1) << "the loader alone runs in the idle class";
  EXPECT_EQ(LoaderScheduling().policy, SCHED_IDLE);
  // The menu is shown again because the mark can be read only from a new showing; it must have
  // moved from normal to low.
  json menu = ShowMenu();
  EXPECT_TRUE((*Item(menu["items"], IDM_PRIO_LOW))["checked"].get<bool>());
  EXPECT_FALSE((*Item(menu["items"], IDM_PRIO_NORMAL))["checked"].get<bool>());
  Keys({"Esc"});

  ShowMenu();
  Keys({"p", "n"});
  EXPECT_EQ(idleThreads(), 0);
  Scheduling loader = LoaderScheduling();
  // Leaving the idle class must bring back the ordinary policy with nice 0, not just some policy
  // other than idle.
  EXPECT_EQ(loader.policy, SCHED_OTHER);
  EXPECT_EQ(loader.nice, 0);
  EXPECT_EQ(loaderEntry().value("class", ""), "regular");

  // A raise may be refused without the right to it; the system must then
  // agree with what the platform reports.
  ShowMenu();
  Keys({"p", "h"});
  loader = LoaderScheduling();
  EXPECT_EQ(loader.policy, SCHED_OTHER);
  // A reported delta of 15 means the raise was granted, and the nice value must then be below 0.
  // Any other delta must go with an unchanged 0.
  if (loaderEntry().value("delta", 0) == 15) {
    EXPECT_LT(loader.nice, 0);
  } else {
    EXPECT_EQ(loader.nice, 0);
  }
  menu = ShowMenu();
  // The mark follows the user's choice, whether or not the raise was granted.
  EXPECT_TRUE((*Item(menu["items"], IDM_PRIO_HIGH))["checked"].get<bool>());
  Keys({"Esc"});
}

TEST_F(Menu, ExitItemsEndTheProgramAndStoreThePosition) {
  AddQuadrantImage("a.bmp", 32, 32);
  struct Case {
    const char* what;
    const char* key;
    bool holdLoad;
  };
  const Case cases[] = {
      {"normally", "n", false},
      {"by force", "f", false},
      {"by force during a held load", "f", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A profile left by the round before would satisfy the last check, so each round starts
    // without one.
    fs::remove(root_ / "profile.json");
    Start();
    const std::string centre = CanvasPoint(80, 80);
    // In the third case thread 2 is held and not resumed, so the forced exit has to end the
    // program with code 0 and store the position without waiting for the load.
    if (c.holdLoad) {
      Ok("suspend 2");
      Ok("key Home");
      Session().Settle();
    }
    Ok("click 2 " + centre);
    Session().Settle();
    Ok("key x");
    // Sent with Ok and not through Keys, whose closing Wait would address a program that is
    // ending.
    Ok(std::string("key ") + c.key);
    EXPECT_EQ(Session().Finish(), 0);
    session_.reset();
    EXPECT_TRUE(fs::exists(root_ / "profile.json"));
  }
}

}  // namespace
}  // namespace preview_test
