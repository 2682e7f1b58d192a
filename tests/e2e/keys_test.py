"""The keys and the context menu of the real shell, as people use them on web pages."""

import os
import re
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, acc_showing, SCREEN_HEIGHT, SCREEN_WIDTH, acc_children, acc_extents, notices,
                     windows_titled,
                     acc_find, acc_find_all, acc_name, acc_role, acc_text, atspi, case, check,
                     check_equal, main, run_tool, settle, start_shell, wait_enabled, wait_equal,
                     wait_until,
                     transient_for, window_geometry)


def page(title, body):
    return (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>{title}</title></head>"
            f"<body>{body}</body></html>")


def heading(session, pid):
    """The heading of the page the main window shows."""
    doc = session.document(session.frame(pid, MAIN_TITLE))
    h = acc_find(doc, role="heading")
    return acc_name(h) if h is not None else None


def showing(acc):
    try:
        return acc.get_state_set().contains(atspi().StateType.SHOWING)
    except Exception:
        return False


def full_screen(window_id):
    out = run_tool("xprop", "-id", str(window_id), "_NET_WM_STATE", check_rc=False)
    return "_NET_WM_STATE_FULLSCREEN" in out


def no_cache(request):
    h = {k.lower(): v.lower() for k, v in request.headers.items()}
    return "no-cache" in h.get("cache-control", "") or "no-cache" in h.get("pragma", "")


def move_pointer(x, y):
    # --sync waits for a motion event, and there is none when the pointer is there already.
    here = run_tool("xdotool", "getmouselocation", "--shell", check_rc=False)
    if f"X={x}\n" not in here or f"Y={y}\n" not in here:
        run_tool("xdotool", "mousemove", "--sync", str(x), str(y))
    settle(0.2)


def mouse_button(session, window_id, button):
    """A press of a mouse button over the middle of the window's page."""
    session.focus(window_id)
    g = window_geometry(window_id)
    move_pointer(g.x + g.width // 2, g.y + g.height // 2)
    run_tool("xdotool", "click", str(button))


FRUIT = "An apple a day; apple pie; and one more APPLE."


@case("page_keys_act_as_in_a_browser")
def page_keys_act_as_in_a_browser(session, args):
    session.window_manager()
    server = session.server()
    server.page("/one", page("One", "<h1>Page one</h1><p><a href='/two'>to two</a></p>"))
    server.page("/two", page("Two", "<h1>Page two</h1><p><a href='/three'>to three</a></p>"))
    server.page("/three", page("Three", f"<h1>Page three</h1><p>{FRUIT}</p>"))
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/one"})
    wait_equal(lambda: heading(session, p.pid), "Page one", 40, "the first page")
    for link, shown in (("to two", "Page two"), ("to three", "Page three")):
        doc = session.document(session.frame(p.pid, MAIN_TITLE))
        a = wait_until(lambda: acc_find(doc, role="link", name=link), 20, f"the link {link!r}")
        session.click(a, wid)
        wait_equal(lambda: heading(session, p.pid), shown, 20, f"the page after {link!r}")

    # The history, by keys and by the mouse's side buttons.
    history = [
        ("alt+Left", "Page two"),
        ("alt+Left", "Page one"),
        ("alt+Left", "Page one"),  # nothing before the first page
        ("alt+Right", "Page two"),
        ("button 8", "Page one"),
        ("button 9", "Page two"),
        ("button 9", "Page three"),
        ("alt+Right", "Page three"),
    ]
    for action, shown in history:
        if action.startswith("button "):
            mouse_button(session, wid, int(action.split()[1]))
        else:
            session.key(wid, action)
        settle(0.5)
        wait_equal(lambda: heading(session, p.pid), shown, 20, f"the page after {action}")

    # Reloads, told apart by what the server is asked.
    for keys, bypass in (("F5", False), ("ctrl+shift+r", True)):
        before = len(server.requests_for("/three"))
        session.key(wid, keys)
        request = server.wait_requests("/three", before + 1, 20, f"a request after {keys}")[-1]
        check_equal(no_cache(request), bypass,
                    f"request after {keys} bypasses the cache (headers {request.headers})")
        wait_equal(lambda: heading(session, p.pid), "Page three", 20, f"the page after {keys}")

    # The find bar.
    frame = session.frame(p.pid, MAIN_TITLE)
    session.key(wid, "ctrl+f")
    field = wait_until(lambda: (lambda e: e if e is not None and showing(e) else None)(
        acc_find(frame, predicate=lambda a: acc_name(a) == "Find in page"
                 and acc_role(a) in ("entry", "text"))), 20, "the find field")
    session.type_text(wid, "apple")

    def position():
        bar = acc_find(frame, role="filler", name="Find in page") or frame
        labels = [acc_name(a) for a in acc_find_all(bar, role="status bar") if showing(a)]
        return next((t for t in labels if re.fullmatch(r"\d+ of \d+|No matches", t)), None)

    wait_equal(position, "1 of 3", 20, "the position after typing")
    session.screenshot("find-bar")
    for keys, shown in (("Return", "2 of 3"), ("Return", "3 of 3"), ("Return", "1 of 3"),
                        ("shift+Return", "3 of 3"), ("F3", "1 of 3"), ("F3", "2 of 3"),
                        ("shift+F3", "1 of 3")):
        session.key(wid, keys)
        wait_equal(position, shown, 10, f"the position after {keys}")
    # A page without the word: the old page's count must not stay.
    session.key(wid, "alt+Left")
    wait_equal(lambda: heading(session, p.pid), "Page two", 20, "the page after alt+Left")
    wait_equal(position, "No matches", 10, "the position on a page without the word")
    session.key(wid, "alt+Right")
    wait_equal(lambda: heading(session, p.pid), "Page three", 20, "the page after alt+Right")
    wait_equal(position, "1 of 3", 10, "the position back on the page with the word")
    session.key(wid, "Escape")
    wait_until(lambda: not showing(field), 10, "the find bar to close on Escape")

    # Full screen, and back.
    before = window_geometry(wid)
    session.key(wid, "F11")
    wait_until(lambda: full_screen(wid), 20, "the window to go full screen")
    wait_until(lambda: (lambda g: (g.width, g.height) == (SCREEN_WIDTH, SCREEN_HEIGHT))(
        window_geometry(wid)), 20, "the window to cover the screen")
    session.screenshot("full-screen")
    session.key(wid, "F11")
    wait_until(lambda: not full_screen(wid), 20, "the window to leave full screen")
    wait_until(lambda: (lambda g: (g.width, g.height) == (before.width, before.height))(
        window_geometry(wid)), 20, f"the window back at {before.width}x{before.height}")
    check(p.running(), "the shell ended")


def menu_items_on_screen(session, pid):
    """Names of the items of the context menu on screen now."""
    app = session.app(pid)
    out = []
    for win in acc_children(app):
        for menu in acc_find_all(win, predicate=lambda a: acc_role(a) in ("menu", "popup menu")):
            items = [c for c in acc_children(menu) if acc_role(c) in ("menu item",
                                                                        "check menu item")]
            shown = [acc_name(c) for c in items if showing(c)]
            if shown:
                out.extend(shown)
    return out


def context_menu_at(session, pid, window_id, acc):
    session.focus(window_id)
    e = acc_extents(acc)
    move_pointer(e.x + min(e.width // 2, 20), e.y + e.height // 2)
    run_tool("xdotool", "click", "3")
    return wait_until(lambda: menu_items_on_screen(session, pid), 20, "the context menu")


SPELLING_PAGE = page("Notes", "<h1>Notes</h1><p><a href='/other'>A link</a></p>"
                     "<textarea aria-label='Note' spellcheck='true' rows='4' cols='40'>"
                     "recieve</textarea>")


@case("context_menu_offers_suggestions_and_no_dead_items")
def context_menu_offers_suggestions_and_no_dead_items(session, args):
    server = session.server()
    server.page("/notes", SPELLING_PAGE)
    # The locale's language (LANGUAGE, as a desktop session sets it), with the dictionary
    # installed by hunspell-en-us.
    p, wid = start_shell(session, args.shell,
                         {"TOVINA_SERVER_URL": server.base + "/notes", "LANGUAGE": "en_US"})
    doc = session.document(session.frame(p.pid, MAIN_TITLE),
                           predicate=lambda d: acc_find(d, role="heading", name="Notes"))
    link = wait_until(lambda: acc_find(doc, role="link", name="A link"), 20, "the link")
    items = context_menu_at(session, p.pid, wid, link)
    session.screenshot("link-menu")
    check("Copy Link Location" in items,
          f"the link's menu offers copying its address: {items}")
    for dead in ("Open Link in New Window", "Inspect Element"):
        check(dead not in [i.replace("_", "") for i in items],
              f"the link's menu offers {dead!r}: {items}")
    session.key(wid, "Escape")
    wait_until(lambda: not menu_items_on_screen(session, p.pid), 10, "the menu to close")

    note = wait_until(lambda: acc_find(doc, predicate=lambda a: acc_name(a) == "Note" and
                                       acc_role(a) in ("entry", "text", "section")), 20,
                      "the note field")
    session.click(note, wid)  # spelling is checked once the field has been edited or focused
    session.key(wid, "End", "space", "BackSpace")
    settle(1)
    items = context_menu_at(session, p.pid, wid, note)
    session.screenshot("spelling-menu")
    check("receive" in items, f"the misspelled word's menu offers 'receive': {items}")
    check_equal([i for i in items if "Inspect" in i], [], "developer items")


@case("print_to_file_defaults_to_the_download_folder", quiet=False)
def print_to_file_defaults_to_the_download_folder(session, args):
    server = session.server()
    server.page("/invoice", page("Invoice 42/7", "<h1>Invoice 42/7</h1><p>Total: 12.00</p>"))
    downloads = os.path.join(session.env["HOME"], "Downloads")
    os.makedirs(downloads)
    earlier = os.path.join(downloads, "Invoice 42-7.pdf")
    with open(earlier, "wb") as f:
        f.write(b"the user's own file")
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/invoice"})
    wait_equal(lambda: heading(session, p.pid), "Invoice 42/7", 40, "the page")
    session.key(wid, "ctrl+p")
    dialog = session.wait_window("Print", 20)
    frame = session.frame(p.pid, "Print")
    cell = wait_until(lambda: acc_find(frame, role="table cell", name="Print to File"), 20,
                      "the printer Print to File")
    session.click(cell, dialog)
    # The file field names the page in the download folder, beside the file already there.
    offered = "Invoice 42-7 (1).pdf"
    field = wait_until(lambda: acc_find(frame, role="push button",
                                        predicate=lambda a: acc_name(a).endswith(".pdf")), 20,
                       "the file field of Print to File")
    name = acc_name(field)
    check(name.endswith("Downloads/" + offered) or name.endswith("/" + offered) and
          "nloads/" in name, f"the file offered: {name!r}")
    session.screenshot("print-to-file")
    session.click(wait_until(lambda: acc_find(frame, role="push button", name="Print"), 20,
                             "the Print button"), dialog)
    printed = os.path.join(downloads, offered)
    wait_until(lambda: whole_pdf(printed), 30, f"the PDF at {printed}")
    with open(earlier, "rb") as f:
        check_equal(f.read(), b"the user's own file", "the file that was there before")
    check_equal(os.listdir(session.tmp).count("output.pdf"), 0, "output.pdf in the working folder")


MM = 72 / 25.4  # PDF points in a millimetre


def whole_pdf(path):
    """The file's bytes once it is a whole PDF, else None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return None
    return data if data.startswith(b"%PDF") and b"%%EOF" in data[-64:] else None


def print_with_the_dialog(session, pid, wid):
    """Ctrl+P, then Print in the dialog as it opens (the printer it starts on)."""
    session.key(wid, "ctrl+p")
    dialog = session.wait_window("Print", 20)
    session.click(wait_enabled(session.frame(pid, "Print"), "push button", "Print", 20), dialog)


@case("print_dialog_starts_ready_with_the_page_margins", quiet=False)
def print_dialog_starts_ready_with_the_page_margins(session, args):
    server = session.server()
    style = "<style>@page { size: A5; margin: 18mm 12mm } body { margin: 0 }</style>"
    server.page("/invoice", page("Invoice 9", style + "<div>Invoice 9 for Example Ltd</div>"))
    downloads = os.path.join(session.env["HOME"], "Downloads")
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/invoice"})
    # Found again on each look: the document first found may be the one the load replaces.
    doc = session.document(session.frame(p.pid, MAIN_TITLE), 40, lambda d: acc_find(
        d, predicate=lambda a: "Invoice 9" in acc_text(a)))
    session.key(wid, "ctrl+p")
    dialog = session.wait_window("Print", 20)
    frame = session.frame(p.pid, "Print")
    # No printer is set up here: the dialog starts on Print to File, so Print takes input.
    selected = wait_until(lambda: acc_find(frame, role="table cell", name="Print to File",
                                           predicate=lambda a: a.get_state_set().contains(
                                               atspi().StateType.SELECTED)), 20,
                          "Print to File selected")
    check(selected is not None, "the printer selected")
    button = wait_enabled(frame, "push button", "Print", 20)
    session.screenshot("print-dialog-ready")
    session.click(button, dialog)
    printed = os.path.join(downloads, "Invoice 9.pdf")
    wait_until(lambda: whole_pdf(printed), 30, f"the PDF at {printed}")
    box = run_tool("pdftotext", "-bbox", printed, "-")
    sheet = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', box)
    check(sheet is not None, f"a page in {box!r}")
    # A5 is 148 x 210 mm.
    check(abs(float(sheet.group(1)) - 148 * MM) < 2 and abs(float(sheet.group(2)) - 210 * MM) < 2,
          f"the sheet {sheet.group(0)}")
    first = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>Invoice</word>', box)
    check(first is not None, f"the first word in {box!r}")
    left, top = float(first.group(1)), float(first.group(2))
    check(abs(left - 12 * MM) < 1.5, f"the text starts {left / MM:.1f} mm from the left edge")
    check(18 * MM - 1.5 < top < 18 * MM + 3, f"the text starts {top / MM:.1f} mm from the top")
    words = re.findall(r'>([^<]+)</word>', box)
    check_equal(" ".join(words), "Invoice 9 for Example Ltd", "the printed words (no header)")


# Two words, one on a light block and one on a dark one, each at a known place in the page.
ZOO = page("Zoo", """<style>
body { margin: 0 } h1 { margin: 0; font-size: 20px }
.b { position: absolute; left: 0; width: 600px; height: 200px }
.w { position: absolute; left: 100px; top: 50px; font: 64px sans-serif }
</style><h1>Zoo</h1>
<div class="b" style="top: 100px; background: #ffffff; color: #111111"><span class="w">zebra</span></div>
<div class="b" style="top: 320px; background: #1e1e1e; color: #eeeeee"><span class="w">quagga</span></div>""")
ZOO_WORDS = (("zebra", 100, (255, 255, 255)), ("quagga", 320, (30, 30, 30)))


def colours(shot, x, y, width, height):
    """The colours of a part of a screenshot, most frequent first."""
    out = run_tool("convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8",
                   "txt:-")
    counts = {}
    for m in re.finditer(r"\(\s*(\d+),\s*(\d+),\s*(\d+)", out):
        rgb = tuple(int(v) for v in m.groups())
        counts[rgb] = counts.get(rgb, 0) + 1
    return sorted(counts, key=counts.get, reverse=True)


def lab(rgb):
    """CIE L*a*b* of an sRGB colour (D65)."""
    lin = [((c / 255 + 0.055) / 1.055) ** 2.4 if c / 255 > 0.04045 else c / 255 / 12.92
           for c in rgb]
    xyz = [sum(k * v for k, v in zip(row, lin)) / n for row, n in (
        ((0.4124, 0.3576, 0.1805), 0.95047), ((0.2126, 0.7152, 0.0722), 1.0),
        ((0.0193, 0.1192, 0.9505), 1.08883))]
    f = [t ** (1 / 3) if t > 0.008856 else 7.787 * t + 16 / 116 for t in xyz]
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


def colour_distance(a, b):
    return sum((p - q) ** 2 for p, q in zip(lab(a), lab(b))) ** 0.5


def contrast(a, b):
    def luminance(rgb):
        lin = [((c / 255 + 0.055) / 1.055) ** 2.4 if c / 255 > 0.04045 else c / 255 / 12.92
               for c in rgb]
        return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]
    hi, lo = sorted((luminance(a), luminance(b)), reverse=True)
    return (hi + 0.05) / (lo + 0.05)


@case("find_match_stands_out_in_light_and_dark_themes")
def find_match_stands_out_in_light_and_dark_themes(session, args):
    server = session.server()
    server.page("/zoo", ZOO)
    for theme in ("Adwaita", "Adwaita:dark"):
        p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/zoo",
                                                   "GTK_THEME": theme})
        doc = session.document(session.frame(p.pid, MAIN_TITLE),
                               predicate=lambda d: acc_find(d, role="heading", name="Zoo"))
        origin = acc_extents(doc)
        frame = session.frame(p.pid, MAIN_TITLE)
        session.key(wid, "ctrl+f")
        wait_until(lambda: acc_showing(acc_find(frame, predicate=lambda a: acc_name(a) ==
                   "Find in page" and acc_role(a) in ("entry", "text"))), 20, "the find field")
        for word, top, background in ZOO_WORDS:
            session.key(wid, "ctrl+a")
            session.type_text(wid, word)
            bar = acc_find(frame, role="filler", name="Find in page") or frame
            wait_until(lambda: "1 of 1" in [acc_name(a) for a in
                                            acc_find_all(bar, role="status bar")], 20,
                       f"the match of {word!r}")
            shot = session.screenshot(f"{theme}-{word}")
            # Inside the word's box: mostly the highlight, then the letters.
            seen = colours(shot, origin.x + 105, origin.y + top + 58, 150, 60)
            highlight = next((c for c in seen if colour_distance(c, background) > 3), None)
            check(highlight is not None, f"{theme}, {word}: anything but the page in {seen[:5]}")
            distance = colour_distance(highlight, background)
            check(distance >= 30, f"{theme}, {word}: the match's colour {highlight} is only "
                  f"{distance:.1f} from the page's {background} (CIE76; at least 30)")
            letters = next(c for c in seen if c not in (highlight, background) and
                           colour_distance(c, highlight) > 3)
            check(contrast(letters, highlight) >= 4.5,
                  f"{theme}, {word}: the letters {letters} on the match's {highlight} "
                  f"(contrast {contrast(letters, highlight):.1f}, at least 4.5)")
        session.close_window(wid)
        p.wait_exit(20)


INVOICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "print",
                       "invoice.html")
# A one-page invoice in three faces prints in well under this once its fonts are subsets;
# with each face embedded whole it is several times more.
COMPACT_INVOICE = 200 * 1024


@case("printed_invoice_carries_only_the_glyphs_it_uses", quiet=False)
def printed_invoice_carries_only_the_glyphs_it_uses(session, args):
    server = session.server()
    with open(INVOICE, "rb") as f:
        server.page("/invoice", f.read())
    downloads = os.path.join(session.env["HOME"], "Downloads")
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/invoice"})
    # Found again on each look: the document first found may be the one the load replaces.
    doc = session.document(session.frame(p.pid, MAIN_TITLE), 40, lambda d: acc_find(
        d, predicate=lambda a: "Total due" in acc_text(a)))
    print_with_the_dialog(session, p.pid, wid)
    printed = os.path.join(downloads, "Invoice 2027-0142.pdf")
    wait_until(lambda: (lambda d: d if d and len(d) < COMPACT_INVOICE else None)(
        whole_pdf(printed)), 40, f"a PDF under {COMPACT_INVOICE // 1024} KiB at {printed}")
    check_equal([n for n in os.listdir(downloads) if n != "Invoice 2027-0142.pdf"], [],
                "other files in the download folder")
    fonts = run_tool("pdffonts", printed).splitlines()[2:]
    check(fonts, "fonts in the PDF")
    for row in fonts:
        emb, sub = row.split()[-5:-3]
        check(emb == "yes" and sub == "yes", f"an embedded subset: {row}")
    text = " ".join(run_tool("pdftotext", printed, "-").split())
    for words in ("Invoice 2027-0142", "Billed to Example Ltd", "Total due", "2,575.20"):
        check(words in text, f"{words!r} in the printed text {text!r}")
    box = run_tool("pdftotext", "-bbox", printed, "-")
    sheet = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', box)
    check(sheet is not None and abs(float(sheet.group(1)) - 210 * MM) < 2 and
          abs(float(sheet.group(2)) - 297 * MM) < 2, f"an A4 sheet: {sheet and sheet.group(0)}")
    first = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>Invoice</word>', box)
    check(first is not None and abs(float(first.group(1)) - 18 * MM) < 1.5,
          f"the text at the page's 18 mm margin: {first and first.group(0)}")


# Each frame's scroll position and every wheel event, in the page's own clock, posted 7 s
# after the first wheel event. The page says when it has loaded: walking the accessibility
# tree of its 30,000 cells takes longer than the load itself.
SCROLL_WATCH = """<script>
addEventListener("load", () => fetch("/result/ready", {method: "POST", body: "{}"}));
const moves = [], wheels = [];
let last = scrollY;
addEventListener("wheel", () => {
  if (!wheels.length) setTimeout(() => fetch("/result/scroll", {method: "POST",
      body: JSON.stringify({moves, wheels})}), 7000);
  wheels.push(performance.now());
}, {passive: true});
const frame = (t) => {
  if (scrollY !== last) moves.push([t, scrollY]);
  last = scrollY;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
</script>"""


@case("wheel_scrolling_stops_with_the_wheel")
def wheel_scrolling_stops_with_the_wheel(session, args):
    server = session.server()
    style = ("<style>table { border-collapse: collapse } td { border: 1px solid #ccc;"
             " padding: 4px 8px } tr:nth-child(even) { background: #f4f6fa }</style>")
    rows = "".join(f"<tr><td>{i}</td><td>Customer {i}</td><td>Order {i * 31 % 9973}</td>"
                   f"<td>2025-{i % 12 + 1:02}-{i % 28 + 1:02}</td><td>{i * 7 % 1000}.00</td>"
                   f"<td>{'open' if i % 3 else 'paid'}</td></tr>" for i in range(5000))
    server.page("/table", page("Rows", f"{style}<h1>Rows</h1><table>{rows}</table>" +
                               SCROLL_WATCH))
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/table"})
    server.wait_result("ready", 40)
    session.focus(wid)
    g = window_geometry(wid)
    move_pointer(g.x + g.width // 2, g.y + g.height // 2)
    run_tool("xdotool", "click", "--repeat", "30", "--delay", "20", "5")
    got = server.wait_result("scroll", 20)
    moves, wheels = got["moves"], got["wheels"]
    check(len(wheels) >= 10 and len(moves) >= 10,
          f"{len(wheels)} wheel events moved the page in {len(moves)} frames")
    # Movement goes on while the wheel turns; it must end soon after the last click.
    after = (moves[-1][0] - wheels[-1]) / 1000
    check(after < 0.5, f"the page still moved {after:.2f} s after the last wheel event")
    check(moves[-1][1] > 1000, f"the page moved only to {moves[-1][1]}")


PRINT_LOOP_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Printer</title></head>
<body><h1>Printer</h1><script>
async function loop() {
  for (;;) {
    await fetch("/result/print", { method: "POST", body: "{}" });
    window.print();
    await new Promise((r) => setTimeout(r, 100));
  }
}
loop();
</script></body></html>"""


@case("a_print_loop_can_be_stopped", quiet=False)
def a_print_loop_can_be_stopped(session, args):
    server = session.server()
    server.page("/printer", PRINT_LOOP_PAGE)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/printer"})
    # The user closes the dialog twice; the page reopens it each time.
    for n in (1, 2):
        dialog = session.wait_window("Print", 20)
        server.wait_result("print", 20, count=n)
        session.key(dialog, "Escape")
        wait_until(lambda: dialog not in windows_titled("Print"), 20, f"close number {n}")
    frame = session.frame(p.pid, MAIN_TITLE)
    bar = wait_until(lambda: dict(notices(frame)).get("This page keeps opening the print dialog."),
                     20, "the offer to stop the page's printing")
    settle(2)
    check_equal(windows_titled("Print"), [], "print dialogs while the offer is shown")
    stop = wait_until(lambda: acc_find(bar, role="push button", name="Stop its printing"), 10,
                      "the Stop button")
    settle(1)  # security bars take no click at once
    session.click(stop, wid)
    wait_until(lambda: not notices(frame), 10, "the offer to go")
    settle(3)
    check_equal(windows_titled("Print"), [], "print dialogs after the page's printing stopped")
    # The shell's own Print still prints.
    session.key(wid, "ctrl+p")
    session.wait_window("Print", 20)



class StalledPrintSystem:
    """A print server that takes connections and never answers, as a hung one does: GTK's
    printer list does not finish while it runs."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "cups.sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(16)
        self.held = []
        threading.Thread(target=self._hold, daemon=True).start()

    def _hold(self):
        while True:
            try:
                self.held.append(self.listener.accept()[0])
            except OSError:
                return


@case("a_window_closed_while_its_print_dialog_is_prepared_gets_none", quiet=False)
def a_window_closed_while_its_print_dialog_is_prepared_gets_none(session, args):
    server = session.server()
    server.page("/app", page("Opener", "<h1>Opener</h1>"
                             "<button onclick='window.open(\"/invoice\")'>Invoice</button>"))
    server.page("/invoice", page("Invoice 12", "<h1>Invoice 12</h1>"
                                 "<button onclick='window.print()'>Print it</button>"))
    printers = StalledPrintSystem(session.tmp)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/app",
                                               "CUPS_SERVER": printers.path})
    doc = session.document(session.frame(p.pid, MAIN_TITLE), 40,
                           lambda d: acc_find(d, role="push button", name="Invoice"))
    session.click(acc_find(doc, role="push button", name="Invoice"), wid)
    cid = session.wait_window("Invoice 12", 20)
    child = session.document(session.frame(p.pid, "Invoice 12"), 20,
                             lambda d: acc_find(d, role="push button", name="Print it"))
    # The printer list cannot finish: the window closes while its dialog waits for it.
    session.click(acc_find(child, role="push button", name="Print it"), cid)
    session.close_window(cid)
    wait_until(lambda: printers.held, 10, "the printer list asking the print system")
    wait_until(lambda: cid not in windows_titled("Invoice 12"), 10, "the child window to close")
    settle(4)  # well past the time the dialog waits for the printer list
    check_equal(windows_titled("Print"), [], "print dialogs after their window closed")
    check(p.running(), "the shell runs on")
    # The main window prints as before, its dialog opening without the printer list.
    session.key(wid, "ctrl+p")
    dialog = session.wait_window("Print", 20)
    check_equal(transient_for(dialog), wid, "the print dialog's window")


@case("print_events_bracket_the_printed_pages", quiet=False)
def print_events_bracket_the_printed_pages(session, args):
    server = session.server()
    script = ("<script>addEventListener('beforeprint', () => "
              "document.getElementById('state').textContent = 'Printed copy');"
              "addEventListener('afterprint', () => "
              "document.getElementById('state').textContent = 'Screen copy');</script>")
    server.page("/invoice", page("Invoice 5", "<div id='state'>Screen copy</div>" + script))
    downloads = os.path.join(session.env["HOME"], "Downloads")
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/invoice"})
    # Found again on each look: the document first found may be the one the load replaces.
    doc = session.document(session.frame(p.pid, MAIN_TITLE), 40, lambda d: acc_find(
        d, predicate=lambda a: "Screen copy" in acc_text(a)))
    print_with_the_dialog(session, p.pid, wid)
    printed = os.path.join(downloads, "Invoice 5.pdf")
    wait_until(lambda: whole_pdf(printed), 30, f"the PDF at {printed}")
    text = run_tool("pdftotext", printed, "-")
    check_equal(text.split(), ["Printed", "copy"], "the printed words")


@case("prints_asked_together_open_their_dialogs_in_turn", quiet=False)
def prints_asked_together_open_their_dialogs_in_turn(session, args):
    server = session.server()
    server.page("/invoice", page("Invoice 8", "<h1>Invoice 8</h1>"
                                 "<button onclick='print(); print()'>Print twice</button>"))
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/invoice"})
    doc = session.document(session.frame(p.pid, MAIN_TITLE), 40,
                           lambda d: acc_find(d, role="push button", name="Print twice"))
    session.click(acc_find(doc, role="push button", name="Print twice"), wid)
    for n in (1, 2):
        dialog = session.wait_window("Print", 20)
        settle(2.5)  # past the time a dialog waits for the printer list
        check_equal(windows_titled("Print"), [dialog], f"the print dialogs at print {n}")
        session.key(dialog, "Escape")
        wait_until(lambda: dialog not in windows_titled("Print"), 20, f"close number {n}")
    settle(2.5)
    check_equal(windows_titled("Print"), [], "print dialogs after both")

if __name__ == "__main__":
    main()
