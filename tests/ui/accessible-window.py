"""The viewer's window as a screen reader reads it, through AT-SPI.

    accessible-window.py PID WINDOW CAPTION

PID is the viewer's process, WINDOW its X11 window (keys are sent to it with
xdotool) and CAPTION the caption it shows for the file dropped on it. The file is
tests/data/sample.dll. The focus is followed by the events a screen reader hears,
so a focus that passes through the page tabs on its way is seen. Prints what it
checked; on a mismatch prints "FAIL: ..." with what was found instead and exits 1.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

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
IMPORT_LISTS = [
    "引入文件列表 - IMAGE_IMPORT_DESCRIPTOR",
    "OriginalFirstThunk 列表 (INT) - IMAGE_IMPORT_DESCRIPTOR",
    "FirstThunk 列表 (IAT) - IMAGE_IMPORT_DESCRIPTOR",
    "引入函数列表 - IMAGE_IMPORT_DESCRIPTOR",
]
EXPORT_FIRST_LIST = "导出目录 - IMAGE_EXPORT_DIRECTORY"
FIND_FIELD = "查找"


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
        # The events that came meanwhile reach their listeners first.
        while GLib.MainContext.default().iteration(False):
            pass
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


def settle(seconds):
    """Hears the events that come within seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while GLib.MainContext.default().iteration(False):
            pass
        time.sleep(0.02)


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


def typed(window, text):
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "type", "--delay", "30", text], check=True)


def described(accessible):
    """Role and name, as a reader would say it, with the list a cell is in."""
    text = f"{accessible.getRoleName()} {accessible.name!r}"
    if accessible.getRole() == pyatspi.ROLE_TABLE_CELL and accessible.parent is not None:
        text += f" in {accessible.parent.name!r}"
    return text


class Heard:
    """What a screen reader hears from the viewer: each object that gains the
    focus, and each notification shown, in order."""

    def __init__(self, pid):
        self.pid = pid
        self.focus = []
        self.notifications = []
        pyatspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")
        pyatspi.Registry.registerEventListener(self._on_showing, "object:state-changed:showing")

    def _ours(self, event):
        try:
            return event.source.get_process_id() == self.pid
        except Exception:  # noqa: BLE001 - an object already gone is no one's
            return False

    def _on_focus(self, event):
        if event.detail1 == 1 and self._ours(event):
            self.focus.append(event.source)

    def _on_showing(self, event):
        # The notification's text is its name, asked for when the event is heard,
        # as a reader asks for it.
        if event.detail1 == 1 and self._ours(event) and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
            self.notifications.append(event.source.name)

    def clear(self):
        self.focus.clear()
        self.notifications.clear()

    def focus_said(self):
        return [described(source) for source in self.focus]


def in_list(accessible, list_name):
    """True when accessible is the list named list_name, or one of its cells."""
    return accessible.name == list_name and accessible.getRole() == pyatspi.ROLE_TREE or (
        accessible.getRole() == pyatspi.ROLE_TABLE_CELL and accessible.parent.name == list_name
    )


def check_focus_went_straight(heard, what, list_name):
    """The focus reached list_name, and no page tab had it on the way."""
    wait_for(
        f"the focus to reach {list_name!r} {what}",
        lambda: any(in_list(source, list_name) for source in heard.focus),
        heard.focus_said,
    )
    arrived = next(i for i, source in enumerate(heard.focus) if in_list(source, list_name))
    tabs = (pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_PAGE_TAB_LIST)
    if any(source.getRole() in tabs for source in heard.focus[: arrived + 1]):
        fail(f"{what} the focus passed through the page tabs on its way to the list: {heard.focus_said()}")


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

    heard = Heard(pid)
    app = wait_for("the viewer to register with the accessibility registry", application)
    frame = wait_for("the viewer's window", lambda: children(app)[0] if app.childCount > 0 else None)
    if frame.getRole() != pyatspi.ROLE_FRAME:
        fail(f"the window's role is {frame.getRoleName()!r}, not 'frame'")
    wait_for(f"the window to be named by its caption {caption!r}", lambda: frame.name == caption, lambda: frame.name)

    tab_list = wait_for("the page tabs", lambda: descendants(frame, pyatspi.ROLE_PAGE_TAB_LIST))[0]
    tabs = [tab.name for tab in children(tab_list) if tab.getRole() == pyatspi.ROLE_PAGE_TAB]
    if tabs != PAGE_CAPTIONS:
        fail(f"the page tabs are named {tabs}, not {PAGE_CAPTIONS}")

    # From the first page Ctrl+Shift+Tab wraps to the last, whose first list takes
    # the focus; once more it reaches the import page, whose first list takes it
    # from there.
    keys(window, "ctrl+shift+Tab")
    wait_for(
        "the focus to reach the export page's first list",
        lambda: any(in_list(source, EXPORT_FIRST_LIST) for source in heard.focus),
        heard.focus_said,
    )
    heard.clear()
    keys(window, "ctrl+shift+Tab")
    # The pages are the children of the page control's stack, the shown one showing.
    stack = wait_for("the pages", lambda: descendants(frame, pyatspi.ROLE_LAYERED_PANE))[0]
    wait_for(
        "the import page to be shown",
        lambda: showing(children(stack)[IMPORT_PAGE]),
        lambda: [f"page {i} showing" for i, page in enumerate(children(stack)) if showing(page)],
    )

    def shown_lists():
        return descendants(frame, pyatspi.ROLE_TREE)

    lists = wait_for(
        "the import page's four lists",
        lambda: len(shown_lists()) == 4 and shown_lists(),
        lambda: [described(t) for t in shown_lists()],
    )
    names = [t.name for t in lists]
    if names != IMPORT_LISTS:
        fail(f"the import page's lists are named {names}, not {IMPORT_LISTS}")
    check_focus_went_straight(heard, "after the page switch", IMPORT_LISTS[0])
    functions = lists[3]
    headers = column_headers(functions)
    expected_headers = ["Name<函数名称>", "Hint<函数序号>", "函数所处文件", "函数RVA"]
    if headers != expected_headers:
        fail(f"the function list's column headers are {headers}, not {expected_headers}")
    # The function list holds the DLL's one function imported by name; each cell is
    # named with its column's caption, an empty one by the caption alone.
    expected_row = ["Name<函数名称>: GetTickCount", "Hint<函数序号>: 0x0312", "函数所处文件: KERNEL32.dll", "函数RVA"]
    wait_for(
        f"the function list's first row to read {expected_row}",
        lambda: row_texts(functions, 0) == expected_row,
        lambda: row_texts(functions, 0),
    )

    # Ctrl+F opens the find box of the focused list, and its field has the focus.
    heard.clear()
    keys(window, "ctrl+f")
    field = wait_for(
        "the focus to reach the find field",
        lambda: [source for source in heard.focus if source.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)],
        heard.focus_said,
    )[-1]
    if field.name != FIND_FIELD:
        fail(f"the find field is named {field.name!r}, not {FIND_FIELD!r}")
    # Typing finds the descriptor list's row of KERNEL32.dll and selects it; the
    # focus stays in the field, and the count is told as a notification.
    heard.clear()
    typed(window, "kernel")
    found = "1 行匹配"
    wait_for(
        f"the match count {found!r} to be told as a notification",
        lambda: found in heard.notifications,
        lambda: heard.notifications,
    )
    first_list = lists[0].queryTable()
    wait_for(
        "the found row to be selected",
        lambda: first_list.isRowSelected(1),
        lambda: [row for row in range(first_list.nRows) if first_list.isRowSelected(row)],
    )
    # A focus told on the found row would come with its selection; a moment more
    # lets anything told after it arrive.
    settle(0.3)
    if heard.focus or not field.getState().contains(pyatspi.STATE_FOCUSED):
        fail(f"while typing in the find field the focus moved: {heard.focus_said()}")
    # Escape closes the box and gives the focus to its list.
    heard.clear()
    keys(window, "Escape")
    check_focus_went_straight(heard, "after Escape in the find box", IMPORT_LISTS[0])
    print(
        f"window a frame named {frame.name!r}, the seven page tabs, the import page's lists by name, the"
        f" function list's column headers and row, the focus after a page switch, the find field by name,"
        f" its count told while the focus stays in it, and the focus after Escape: all as expected"
    )


if __name__ == "__main__":
    main()
