"""The viewer's window as a screen reader reads it, through AT-SPI.

    accessible-window.py PID WINDOW CAPTION

PID is the viewer's process, WINDOW its X11 window (keys are sent to it with
xdotool) and CAPTION the caption it shows for the file dropped on it. The file is
tests/data/sample.dll. Prints what it checked; on a mismatch prints "FAIL: ..." with
what was found instead and exits 1.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi

PAGE_CAPTIONS = [
    "IMAGE_DOS_HEADER",
    "IMAGE_FILE_HEADER",
    "IMAGE_OPTIONAL_HEADER",
    "IMAGE_SECTION_HEADER",
    "IMAGE_DATA_DIRECTORY",
    "IMAGE_IMPORT_DESCRIPTOR",
    "IMAGE_EXPORT_DIRECTORY",
]
IMPORT_PAGE = 5


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def wait_for(what, probe, found=None, seconds=20):
    """The first true value of probe(), tried every 50 ms for seconds at most (a
    sanitized viewer on a busy machine answers slowly); a call that fails, as one
    on an object that went away does, counts as not yet. On a timeout the failure
    says what found() returns: what there was instead."""
    deadline = time.monotonic() + seconds
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # noqa: BLE001 - any failed call is "not yet"
            last_error = error
        if time.monotonic() > deadline:
            instead = ""
            try:
                instead = f"; found {found()!r}" if found else ""
            except Exception as error:  # noqa: BLE001
                last_error = error
            fail(f"timed out waiting for {what}{instead}" + (f" (last error: {last_error})" if last_error else ""))
        time.sleep(0.05)


def children(accessible):
    return [child for child in (accessible.getChildAtIndex(i) for i in range(accessible.childCount)) if child]


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def descendants(accessible, role, only_showing=True):
    """The descendants of accessible with role, in tree order; hidden pages are
    not entered when only_showing."""
    found = []
    for child in children(accessible):
        if only_showing and not showing(child):
            continue
        if child.getRole() == role:
            found.append(child)
        found.extend(descendants(child, role, only_showing))
    return found


def keys(window, *names):
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", *names], check=True)


def column_headers(table_accessible):
    table = table_accessible.queryTable()
    return [table.getColumnHeader(c).name for c in range(table.nColumns)]


def row_texts(table_accessible, row):
    table = table_accessible.queryTable()
    return [table.getAccessibleAt(row, c).name for c in range(table.nColumns)]


def main():
    pid, window, caption = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    # Every answer is asked of the viewer anew: a cached name could hide one that
    # was never announced.
    Atspi.set_timeout(10000, 30000)

    def application():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid:
                app.set_cache_mask(Atspi.Cache.NONE)
                return app
        return None

    app = wait_for("the viewer to register with the accessibility registry", application)
    frame = wait_for("the viewer's window", lambda: children(app)[0] if app.childCount > 0 else None)
    wait_for(f"the window to be named by its caption {caption!r}", lambda: frame.name == caption, lambda: frame.name)

    tab_list = wait_for("the page tabs", lambda: descendants(frame, pyatspi.ROLE_PAGE_TAB_LIST))[0]
    tabs = [tab.name for tab in children(tab_list) if tab.getRole() == pyatspi.ROLE_PAGE_TAB]
    if tabs != PAGE_CAPTIONS:
        fail(f"the page tabs are named {tabs}, not {PAGE_CAPTIONS}")

    # From the first page Ctrl+Shift+Tab wraps to the last, and once more reaches
    # the import page.
    keys(window, "ctrl+shift+Tab", "ctrl+shift+Tab")
    # The pages are the children of the page control's stack, the shown one showing.
    stack = wait_for("the pages", lambda: descendants(frame, pyatspi.ROLE_LAYERED_PANE))[0]
    wait_for(
        "the import page to be shown",
        lambda: showing(children(stack)[IMPORT_PAGE]),
        lambda: [f"page {i} showing" for i, page in enumerate(children(stack)) if showing(page)],
    )
    def shown_lists():
        return descendants(frame, pyatspi.ROLE_TREE)

    lists = wait_for("the import page's four lists", lambda: len(shown_lists()) == 4 and shown_lists(),
                     lambda: [f"{t.getRoleName()} {t.name!r}" for t in shown_lists()])
    functions = lists[3]
    headers = column_headers(functions)
    expected_headers = ["Name<函数名称>", "Hint<函数序号>", "函数所处文件", "函数RVA"]
    if headers != expected_headers:
        fail(f"the function list's column headers are {headers}, not {expected_headers}")
    # The function list holds the DLL's one function imported by name.
    expected_row = ["GetTickCount", "0x0312", "KERNEL32.dll", ""]
    wait_for(
        f"the function list's first row to read {expected_row}",
        lambda: row_texts(functions, 0) == expected_row,
        lambda: row_texts(functions, 0),
    )
    print(
        f"window named {frame.name!r}, the seven page tabs, the import page's function list:"
        f" its column headers and its row: all as expected"
    )


if __name__ == "__main__":
    main()
