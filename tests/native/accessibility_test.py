"""Picmoor as a screen reader sees it: its windows on the AT-SPI bus.

Run inside a D-Bus session of its own (dbus-run-session), on the X server
that DISPLAY names; the session bus starts the accessibility bus and its
registry when they are first asked for. Exits 77 (skipped) when something
it needs is missing. Usage: accessibility_test.py PICMOOR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77
PICMOOR = sys.argv.pop(1) if len(sys.argv) > 1 else ""

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as e:
    print(f"skipped: no AT-SPI bindings ({e})")
    sys.exit(SKIP)

for tool in ("xdotool",):
    if not shutil.which(tool):
        print(f"skipped: {tool} is missing")
        sys.exit(SKIP)
if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not PICMOOR:
    print("skipped: needs DISPLAY, a session bus and the program")
    sys.exit(SKIP)


def write_bmp(path, width, height):
    row = (width * 3 + 3) & ~3
    pels = b"\x80" * row * height
    header = b"BM" + struct.pack("<IHHI", 54 + len(pels), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pels), 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(header + pels)


def pump(seconds=0.0):
    """Lets the bus deliver what it has for this process, for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(what, timeout=15.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        try:
            value = what()
        except GLib.Error:
            value = None
        if value:
            return value
        time.sleep(0.1)
    return None


def role(acc):
    return acc.get_role_name()


def children(acc):
    return [acc.get_child_at_index(i) for i in range(acc.get_child_count())]


def states(acc):
    s = acc.get_state_set()
    return {name for name, st in (("focused", Atspi.StateType.FOCUSED), ("selected", Atspi.StateType.SELECTED),
                                  ("checked", Atspi.StateType.CHECKED), ("enabled", Atspi.StateType.ENABLED),
                                  ("showing", Atspi.StateType.SHOWING), ("focusable", Atspi.StateType.FOCUSABLE),
                                  ("busy", Atspi.StateType.BUSY)) if s.contains(st)}


def actions(acc):
    return [acc.get_action_name(i) for i in range(acc.get_n_actions())] if "Action" in acc.get_interfaces() else []


def do_action(acc, name):
    names = actions(acc)
    assert name in names, f"{name} not in {names}"
    acc.do_action(names.index(name))


def uncached(app):
    """The application, asked afresh each time: nothing of it is cached."""
    app.set_cache_mask(Atspi.Cache.NONE)
    app.clear_cache()
    return app


class Program:
    def __init__(self, drive, config, env_extra, env_drop=()):
        env = {k: v for k, v in os.environ.items() if k not in env_drop}
        env.update({"PICMOOR_DISPLAY": "native", "PICMOOR_DRIVES": "C=" + drive, "PICMOOR_CONFIG": config,
                    "PICMOOR_PROFILE": os.path.join(os.path.dirname(config), "profile"),
                    "XDG_CONFIG_HOME": os.path.dirname(config)})
        env.update(env_extra)
        self.process = subprocess.Popen([PICMOOR], env=env, cwd=drive, stderr=subprocess.PIPE)

    def window(self):
        """The frame's X window, once it is mapped."""
        def find():
            out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid), "--name",
                                  "^Picmoor - C:"], capture_output=True, text=True).stdout.split()
            return out[0] if out else None
        return wait_for(find)

    def cpu_ticks(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)


class Fixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.drive = os.path.join(self.dir, "c")
        os.makedirs(os.path.join(self.drive, "PICS"))
        write_bmp(os.path.join(self.drive, "A.BMP"), 320, 200)
        write_bmp(os.path.join(self.drive, "B.BMP"), 16, 8)
        self.marker = os.path.join(self.dir, "marker")
        script = os.path.join(self.dir, "mark.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\necho "$@" > {self.marker}\n')
        os.chmod(script, 0o755)
        self.config = os.path.join(self.dir, "picmoor.cfg")
        with open(self.config, "w") as f:
            f.write(f"Test\n; settings\nNormal\nProgram\n; masks\n*.*\n; object programs\nMarker,{script}\n"
                    "; folder programs\nFiles,true\n")
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.end()
        shutil.rmtree(self.dir, ignore_errors=True)

    def idle_ticks(self, seconds=2.0, tries=5):
        """The fewest ticks the program used in a few spells of waiting: the
        machine may be busy with other tests, but a program that never rests
        uses some in every spell."""
        fewest = None
        for _ in range(tries):
            before = self.program.cpu_ticks()
            time.sleep(seconds)
            ticks = self.program.cpu_ticks() - before
            fewest = ticks if fewest is None else min(fewest, ticks)
            if fewest == 0:
                break
        return fewest


class WithAccessibility(Fixture):
    def setUp(self):
        super().setUp()
        Atspi.init()
        self.events = []
        self.listener = Atspi.EventListener.new(lambda e: self.events.append((e.type, e.source)))
        for kind in ("object:state-changed:selected", "object:state-changed:focused", "focus:",
                     "object:state-changed:showing", "object:selection-changed"):
            self.listener.register(kind)
        self.program = Program(self.drive, self.config, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        self.assertIsNotNone(self.program.window(), "no window")
        self.app = wait_for(self.find_app)
        self.assertIsNotNone(self.app, "Picmoor is not on the accessibility bus")
        uncached(self.app)
        self.frame = wait_for(lambda: next((c for c in children(self.app) if role(c) == "frame"), None))
        self.assertIsNotNone(self.frame)

    def find_app(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app and app.get_process_id() == self.program.process.pid:
                return app
        return None

    def client(self):
        return next(c for c in children(self.frame) if role(c) == "panel")

    def controls(self):
        """The client's children, in their stacking order, which the program changes."""
        return children(self.client())

    def control(self, role_name, name=None, item=None):
        """The client's child of that role, with that name or holding that item."""
        for c in self.controls():
            if role(c) == role_name and (name is None or c.get_name() == name) and (
                    item is None or item in [i.get_name() for i in children(c)]):
                return c
        return None

    def test_the_tree_holds_the_frame_its_controls_and_the_lists_items(self):
        self.assertTrue(self.frame.get_name().startswith("Picmoor - C:"), self.frame.get_name())
        frame_parts = [(role(c), c.get_name()) for c in children(self.frame)]
        self.assertIn(("push button", "System menu"), frame_parts)
        self.assertIn(("push button", "Minimize"), frame_parts)
        self.assertEqual(sorted((role(c), c.get_name()) for c in self.controls()),
                         [("combo box", "*.*"), ("combo box", "C:"), ("image", ""), ("list", ""), ("list", ""),
                          ("push button", "Open"), ("spin button", "Marker")])
        open_button, mask, files, dirs, canvas = (self.control("push button"), self.control("combo box", "*.*"),
                                                  self.control("list", item="A.BMP"), self.control("list", item="PICS"),
                                                  self.control("image"))
        self.assertEqual([c.get_name() for c in children(files)], ["A.BMP", "B.BMP"])
        self.assertEqual([c.get_name() for c in children(dirs)], ["\\", "PICS"])
        self.assertEqual(role(children(files)[0]), "list item")
        # Nothing selected yet, so Open cannot be pressed.
        self.assertNotIn("enabled", states(open_button))
        self.assertIn("enabled", states(files))
        self.assertIn("focused", states(files))
        self.assertEqual(canvas.get_description(), "no preview")
        self.assertEqual(actions(canvas), ["open", "menu"])
        self.assertEqual(actions(children(files)[1]), ["activate"])
        # The mask's entry field is text with the mask.
        field = next(c for c in children(mask) if role(c) == "text")
        self.assertEqual(Atspi.Text.get_text(field, 0, -1), "*.*")
        # Extents are on the screen: the file list lies inside the frame.
        f = self.frame.get_extents(Atspi.CoordType.SCREEN)
        r = files.get_extents(Atspi.CoordType.SCREEN)
        self.assertTrue(f.x <= r.x and r.x + r.width <= f.x + f.width and f.y <= r.y and r.y + r.height <= f.y + f.height,
                        (f.x, f.y, f.width, f.height, r.x, r.y, r.width, r.height))

    def select_first_file_with_the_keyboard(self):
        window = self.program.window()
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        pump(0.5)
        self.events.clear()
        subprocess.run(["xdotool", "key", "Down"], check=True)
        files = self.control("list", item="A.BMP")
        first = wait_for(lambda: "selected" in states(children(files)[0]) and children(files)[0])
        self.assertTrue(first, "Down did not select the first file")
        return files

    def test_down_in_the_file_list_selects_the_next_item_and_says_so(self):
        files = self.select_first_file_with_the_keyboard()
        self.assertTrue(wait_for(lambda: any(
            kind in ("object:state-changed:selected", "object:state-changed:focused", "focus:")
            and source.get_name() == "A.BMP" for kind, source in self.events)), self.events)
        item = children(files)[0]
        self.assertIn("focused", states(item))
        self.assertEqual(item.get_index_in_parent(), 0)
        self.assertEqual(files.get_child_count(), 2)
        # The preview names the file it shows.
        canvas = self.control("image")
        self.assertEqual(wait_for(lambda: canvas.get_description() if "," in canvas.get_description() else None),
                         "A.BMP, 320 × 200")

    def test_the_context_menu_shows_its_items_and_their_states(self):
        self.select_first_file_with_the_keyboard()
        canvas = self.control("image")
        wait_for(lambda: "," in canvas.get_description())
        self.events.clear()
        do_action(canvas, "menu")
        menu = wait_for(lambda: next((c for c in children(self.frame) if role(c) == "popup menu"), None))
        self.assertIsNotNone(menu, "no menu on the bus")
        items = children(menu)
        names = [i.get_name() for i in items]
        self.assertEqual([n for n in names if n], ["Open Object", "Open Folder", "Copy to Clipboard", "Thread Priority",
                                                  "Exit"])
        copy = items[names.index("Copy to Clipboard")]
        self.assertEqual([(i.get_name(), "enabled" in states(i)) for i in children(copy)],
                         [("Image", True), ("Filename", True)])
        priority = items[names.index("Thread Priority")]
        self.assertEqual([(i.get_name(), "checked" in states(i)) for i in children(priority)],
                         [("High", False), ("Normal", True), ("Low", False)])
        self.assertTrue(wait_for(lambda: any(kind == "object:state-changed:showing" and role(source) == "popup menu"
                                             for kind, source in self.events)), self.events)
        # Pressing an item does what choosing it does: the menu goes.
        high = children(priority)[0]
        do_action(high, "Press")
        self.assertTrue(wait_for(lambda: not any(role(c) == "popup menu" for c in children(self.frame))))

    def test_pressing_open_starts_the_selected_program(self):
        self.select_first_file_with_the_keyboard()
        open_button = self.control("push button", "Open")
        self.assertTrue(wait_for(lambda: "enabled" in states(open_button)))
        do_action(open_button, "Press")
        self.assertTrue(wait_for(lambda: os.path.exists(self.marker) and os.path.getsize(self.marker) > 0))
        with open(self.marker) as f:
            self.assertEqual(f.read().strip(), "A.BMP")  # started in the current folder

    def test_a_menu_gone_answers_as_gone(self):
        # The platform destroys a context menu once it is dismissed: what
        # named it no longer answers.
        canvas = self.control("image")
        do_action(canvas, "menu")
        menu = wait_for(lambda: next((c for c in children(self.frame) if role(c) == "popup menu"), None))
        self.assertIsNotNone(menu)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        self.assertTrue(wait_for(lambda: not any(role(c) == "popup menu" for c in children(self.frame))))
        pump(0.5)
        with self.assertRaises(GLib.Error):
            menu.get_role()

    def test_exit_from_the_menu_ends_the_program_in_order(self):
        do_action(self.control("image"), "menu")
        menu = wait_for(lambda: next((c for c in children(self.frame) if role(c) == "popup menu"), None))
        self.assertIsNotNone(menu)
        exit_menu = next(i for i in children(menu) if i.get_name() == "Exit")
        do_action(next(i for i in children(exit_menu) if i.get_name() == "Normally"), "Press")
        self.assertEqual(self.program.process.wait(20), 0, self.program.process.stderr.read().decode()[-2000:])

    def test_idle_with_a_screen_reader_costs_nothing(self):
        pump(1.0)
        self.assertEqual(self.idle_ticks(), 0)


class WithoutAccessibilityBus(Fixture):
    def test_starts_and_idles_as_before(self):
        self.program = Program(self.drive, self.config, {}, env_drop=("DBUS_SESSION_BUS_ADDRESS",))
        self.assertIsNotNone(self.program.window())
        time.sleep(1.0)
        self.assertEqual(self.idle_ticks(), 0)
        self.assertIsNone(self.program.process.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
