#!/usr/bin/python3
"""What a screen reader learns of a running program over the accessibility bus.

  accessible_tree.py tree APP     the program's accessible tree, one object a line:
                                  indentation, role, the name in quotes
  accessible_tree.py focus APP    waits for a menu item to take the focus (the
                                  toolkit lists no popup among the program's
                                  windows: a screen reader meets a popup menu
                                  through its focused item) and prints the item
                                  and its ancestors, one "ROLE "NAME"" a line
  accessible_tree.py press APP    presses the push button named 刷新 through its
                                  accessible action and prints the events a
                                  screen reader gets from the status line until
                                  the walk is over, one "event: TYPE ROLE DATA" each

APP is the application's accessible name (the program's file name). Waits up to
30 s for the program to register; exits 1 when it never does.
"""
import sys
import time

import pyatspi
from gi.repository import GLib


def find_app(name):
    for _ in range(300):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name and app.childCount > 0:
                return app
        time.sleep(0.1)
    print(f"no application named {name} on the accessibility bus")
    sys.exit(1)


def dump(node, depth=0):
    print(f"{'  ' * depth}{node.getRoleName()} \"{node.name}\"")
    for child in node:
        if child is not None:
            dump(child, depth + 1)


def find(node, role, name):
    if node.getRoleName() == role and node.name == name:
        return node
    for child in node:
        found = find(child, role, name) if child is not None else None
        if found is not None:
            return found
    return None


def press(app):
    button = find(app, "push button", "刷新")
    if button is None:
        print("no push button named 刷新")
        sys.exit(1)
    loop = GLib.MainLoop()
    seen = []

    def on_event(event):
        role = event.source.getRoleName() if event.source is not None else "?"
        if role == "push button":
            return
        line = f"event: {event.type} {role} {event.any_data}"
        seen.append(line)
        print(line, flush=True)
        if "采集完毕！" in str(event.any_data):
            GLib.timeout_add(200, loop.quit)

    events = ["object:property-change:accessible-name", "object:text-changed:insert"]
    pyatspi.Registry.registerEventListener(on_event, *events)
    GLib.timeout_add(300, lambda: button.queryAction().doAction(0) and False)
    GLib.timeout_add(15000, loop.quit)
    loop.run()
    pyatspi.Registry.deregisterEventListener(on_event, *events)
    if not any("采集完毕！" in line for line in seen):
        print("no event carried the caption 采集完毕！")
        sys.exit(1)


def focus():
    loop = GLib.MainLoop()
    found = []

    def on_event(event):
        if event.detail1 != 1 or event.source is None:
            return
        if event.source.getRoleName() != "menu item":
            return
        node = event.source
        while node is not None and node.getRoleName() != "application":
            found.append(f"{node.getRoleName()} \"{node.name}\"")
            node = node.parent
        loop.quit()

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")
    print("listening", flush=True)
    GLib.timeout_add(15000, loop.quit)
    loop.run()
    pyatspi.Registry.deregisterEventListener(on_event, "object:state-changed:focused")
    if not found:
        print("no menu item took the focus")
        sys.exit(1)
    print("\n".join(found))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("tree", "focus", "press"):
        print(__doc__)
        sys.exit(2)
    app = find_app(sys.argv[2])
    if sys.argv[1] == "tree":
        dump(app)
    elif sys.argv[1] == "focus":
        focus()
    else:
        press(app)


main()
