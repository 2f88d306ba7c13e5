// The platform's state for the driver's dump.
#include "pmwin/controls/control_protocol.h"
#include "pmwin/sha256.h"
#include "pmwin/state.h"

namespace pmwin {

namespace {

// Builds the JSON picture of the windows in two passes. Shared state is first copied into a tree
// of nodes under the state lock; then, with the lock released, controls are asked by message to
// add to those same nodes. The second pass finds each window again through the handle stored in
// its node, so a window may vanish in between. One entry point covers a single top-level window,
// the other the whole desktop with clipboard and display sections.
nlohmann::json WindowNode(const Window& w) {
  const POINTL o = OriginOnDesktop(w);
  nlohmann::json node = {
      {"hwnd", w.hwnd},
      {"class", w.className},
      {"id", w.id},
      {"text", w.text},
      {"rect", {o.x, o.y, w.cx, w.cy}},
      {"visible", IsShowing(w)},
      {"enabled", !(w.style & WS_DISABLED)},
  };
  if (w.paintedBitmap.cx > 0 && w.paintedBitmap.cy > 0) node["bitmap"] = {w.paintedBitmap.cx, w.paintedBitmap.cy};
  nlohmann::json children = nlohmann::json::array();
  // The recursion looks up windows and takes no lock itself, so the caller must hold it
  // throughout.
  for (HWND c : w.children)
    if (Window* child = Find(c)) children.push_back(WindowNode(*child));
  node["children"] = std::move(children);
  return node;
}

// Controls add their own fields on the thread that owns them.
void AddControlFields(nlohmann::json& node) {
  const HWND hwnd = node["hwnd"].get<HWND>();
  bool mine;
  {
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    Queue* q = w ? QueueOfWindow(*w) : nullptr;
    // False as well when the window has gone since its node was built; the node then keeps its
    // basic fields.
    mine = q && q->thread == std::this_thread::get_id();
  }
  if (mine) Send(hwnd, WM_PLATFORM_DUMP, &node);
  // Children are visited even when their parent was skipped, since each window's queue is checked
  // separately.
  for (auto& child : node["children"]) AddControlFields(child);
}

}  // namespace

nlohmann::json DumpTopLevel(HWND hwnd) {
  nlohmann::json out = nlohmann::json::object();
  {
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    // A handle that is gone, or is not a direct child of the desktop, yields an empty object.
    if (!w || w->parent != HWND_DESKTOP) return out;
    out["window"] = WindowNode(*w);
    // A handle whose window no longer exists is reported as 0.
    out["focus"] = FindReal(S().focus) ? S().focus : 0;
    out["active"] = FindReal(S().active) ? S().active : 0;
    out["pointer"] = PointerName(S().pointer);
  }
  AddControlFields(out["window"]);
  return out;
}

nlohmann::json DumpAll(bool withControls) {
  nlohmann::json out = nlohmann::json::object();
  HBITMAP clipBitmap = 0;
  std::string clipText;
  bool hasText;
  {
    std::lock_guard lk(S().lock);
    nlohmann::json windows = nlohmann::json::array();
    std::string title;
    bool haveTitle = false;
    if (Window* desktop = Find(HWND_DESKTOP))
      for (HWND c : desktop->children)
        if (Window* w = Find(c)) {
          windows.push_back(WindowNode(*w));
          // The first frame among the desktop's children gives the title. The flag, not the text,
          // marks it found, so a frame with empty text still counts.
          if (!haveTitle && w->className == "WC_FRAME") {
            title = w->text;
            haveTitle = true;
          }
        }
    out["windows"] = std::move(windows);
    out["focus"] = FindReal(S().focus) ? S().focus : 0;
    out["active"] = FindReal(S().active) ? S().active : 0;
    out["pointer"] = PointerName(S().pointer);
    out["alarms"] = S().alarms;
    out["title"] = title;
    hasText = ClipboardTextLocked(clipText);
    clipBitmap = S().clipboard.bitmap;
  }
  // A resource pointer is named by its id, as a number.
  if (const std::string name = out["pointer"]; !name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
    out["pointer"] = std::stoul(name);
  nlohmann::json clip = nlohmann::json::object();
  if (hasText) clip["text"] = clipText;
  std::vector<uint32_t> pels;
  LONG cx = 0, cy = 0;
  ULONG bitCount = 32;
  if (BitmapPels(clipBitmap, pels, cx, cy, &bitCount))
    clip["bitmap"] = {{"cx", cx}, {"cy", cy}, {"bitCount", bitCount},
                      {"sha256", Sha256Hex(pels.data(), pels.size() * sizeof(uint32_t))}};
  out["clipboard"] = std::move(clip);
  if (withControls)
    for (auto& node : out["windows"]) AddControlFields(node);
  const nlohmann::json sections = display::DumpSections();
  // A display section replaces an entry of the same name set above.
  for (auto it = sections.begin(); it != sections.end(); ++it) out[it.key()] = it.value();
  for (const char* key : {"sessions", "objects", "drags", "threads"})
    if (!out.contains(key)) out[key] = nlohmann::json::array();
  return out;
}

}  // namespace pmwin
