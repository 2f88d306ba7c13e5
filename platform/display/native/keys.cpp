/*
 * Translates Qt key events into a virtual key, a character, or both. MapKey looks up the virtual
 * key first, then takes the character from the event's text, and falls back on the key code for
 * letters and digits when the text offers none. Modifiers and mouse buttons are mapped separately
 * and keep no state.
 */
#include "keys.h"

#include <QList>
#include <QString>
#include <Qt>

#include "pmwin/pmwin.h"

namespace display::native {

namespace {

USHORT VirtualKey(int key, bool keypad) {
  switch (key) {
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Backtab: return VK_BACKTAB;
    case Qt::Key_Return: return VK_NEWLINE;
    // Only an Enter that carries the keypad modifier becomes VK_ENTER; otherwise it counts as
    // Return.
    case Qt::Key_Enter: return keypad ? VK_ENTER : VK_NEWLINE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Escape: return VK_ESC;
    case Qt::Key_Backspace: return VK_BACKSPACE;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PAGEUP;
    case Qt::Key_PageDown: return VK_PAGEDOWN;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CTRL;
    case Qt::Key_Alt: return VK_ALT;
    case Qt::Key_AltGr: return VK_ALTGRAF;
    case Qt::Key_CapsLock: return VK_CAPSLOCK;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCRLLOCK;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Print: return VK_PRINTSCRN;
    case Qt::Key_SysReq: return VK_SYSRQ;
    default: break;
  }
  // Relies on both F1 to F12 ranges being consecutive: F3 lies 2 past Key_F1 and so becomes VK_F1
  // + 2.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<USHORT>(VK_F1 + (key - Qt::Key_F1));
  return 0;
}

}  // namespace

PlatformKey MapKey(int qtKey, unsigned qtModifiers, const std::string& text) {
  // Keymaps without a key of its own for Backtab send Tab with Shift.
  if (qtKey == Qt::Key_Tab && (qtModifiers & Qt::ShiftModifier)) qtKey = Qt::Key_Backtab;
  PlatformKey mapped;
  mapped.vk = VirtualKey(qtKey, (qtModifiers & Qt::KeypadModifier) != 0);
  // Space carries both a virtual key and a character, whatever the text says, so it stays a blank
  // even when a modifier empties the text.
  if (mapped.vk == VK_SPACE) {
    mapped.ch = ' ';
    return mapped;
  }
  // Control characters (Return, Tab, Esc) are the virtual key's business,
  // not characters.
  const QString chars = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const auto codes = chars.toUcs4();
  // Counting code points instead of UTF-16 units lets a character outside the basic plane pass as
  // one. The range test keeps Shift, Ctrl, Alt and AltGr from ever yielding a character, and
  // depends on their virtual keys lying between VK_SHIFT and VK_ALTGRAF.
  if (codes.size() == 1 && codes[0] >= 0x20 && codes[0] != 0x7f && !(mapped.vk >= VK_SHIFT && mapped.vk <= VK_ALTGRAF)) {
    mapped.ch = codes[0];
  } else if (mapped.vk == 0 && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    // Ctrl with a letter: the letter, with KC_CTRL beside it.
    mapped.ch = static_cast<uint32_t>('a' + (qtKey - Qt::Key_A));
  } else if (mapped.vk == 0 && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    // Key_7 with no printable text still gives '7'.
    mapped.ch = static_cast<uint32_t>('0' + (qtKey - Qt::Key_0));
  }
  return mapped;
}

ULONG MapModifiers(unsigned qtModifiers) {
  ULONG kc = 0;
  if (qtModifiers & Qt::ShiftModifier) kc |= KC_SHIFT;
  if (qtModifiers & Qt::ControlModifier) kc |= KC_CTRL;
  if (qtModifiers & Qt::AltModifier) kc |= KC_ALT;
  return kc;
}

int MapButton(unsigned qtButton) {
  // Qt's buttons are bit flags, with the middle one 4, so the value cannot be passed on as a
  // number.
  switch (qtButton) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 3;
    default: return 0;
  }
}

}  // namespace display::native
