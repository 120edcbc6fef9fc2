#!/usr/bin/python3
# A screen reader's view of the setup wizard, through AT-SPI (pyatspi), as
# Orca would have it: the names it announces, Next pressed through the Action
# interface, and the progress bar's value read while the installation runs.
# Prints what it found, one "key: value" a line, for the test to compare.
#   usage: screen_reader.py APPLICATION-NAME
import sys
import time

import pyatspi

APPLICATION = sys.argv[1]


def find_application(timeout=30):
    desktop = pyatspi.Registry.getDesktop(0)
    end = time.time() + timeout
    while time.time() < end:
        for app in desktop:
            if app is not None and app.name == APPLICATION:
                return app
        time.sleep(0.1)
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(app, role, name=None):
    for node in descendants(app):
        if node.getRoleName() == role and showing(node) and (name is None or node.name == name):
            return node
    return None


def say(key, value):
    print(f"{key}: {value}", flush=True)


app = find_application()
say("application", app.name if app else "none")
if app is None:
    sys.exit(1)
dialog = find(app, "dialog")
say("window", dialog.name if dialog else "none")
images = [node for node in descendants(app) if node.getRoleName() == "image" and showing(node)]
say("unnamed pictures", sum(1 for image in images if not image.name))
if images:
    extents = images[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    say("picture extents", f"{extents.x} {extents.y} {extents.width} {extents.height}")

next_button = find(app, "push button", "Next >")
action = next_button.queryAction()
press = [i for i in range(action.nActions) if action.getName(i) == "Press"]
action.doAction(press[0])

bar = None
end = time.time() + 30
while bar is None and time.time() < end:
    bar = find(app, "progress bar")
    time.sleep(0.05)
say("progress bar", bar.name if bar else "none")
output = find(app, "text")
say("output view", output.name if output else "none")
# Unnamed things a screen reader would meet on the install page.
say("unnamed labels", sum(1 for node in descendants(app)
                          if node.getRoleName() in ("label", "image", "text", "progress bar")
                          and showing(node) and not node.name))

# The title as it changes: the page's title label, found once.
title = find(app, "label", "Installing..")
seen = []
end = time.time() + 60
while time.time() < end:
    value = bar.queryValue()
    reading = "busy" if value.maximumValue == 0 else str(int(value.currentValue))
    if not seen or seen[-1] != reading:
        seen.append(reading)
    if title is None or title.name in ("Finished.", "Failed."):
        break
    time.sleep(0.02)
value = bar.queryValue()
final = "busy" if value.maximumValue == 0 else str(int(value.currentValue))
if seen[-1] != final:
    seen.append(final)
say("progress", " ".join(seen))
say("title", title.name if title else "none")
