"""Downloads as the user meets them: every file lands in the download folder under a safe name
that replaces nothing, only once complete; a download nobody clicked for asks first; each one
shows a notice in the window, with its size and time left while it runs, Open and Show in folder
once saved; saved ones share one bar, which leaves by itself."""

import json
import os
import queue
import re
import socket
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, Failure, acc_extents, windows_titled, acc_find, acc_find_all, acc_role, notices,
                     acc_name, acc_showing, acc_text, case, check, check_equal, main, run_tool,
                     settle, start_shell, wait_enabled, wait_until)

LQ, RQ = "\u201c", "\u201d"

# The page the tests drive: links and buttons the user clicks, and a command channel through
# which the test makes the page act by itself, with no user gesture.
DOWNLOADS_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Files</title>
<style>a, button { display: inline-block; margin: 6px; font-size: 18px; }</style></head>
<body><h1>Files</h1>
<a href="/files/report">Report</a>
<a href="/files/existing">Existing</a>
<a href="/files/plain.txt" download="notes.txt">Notes</a>
<button id="blob">Blob</button>
<a href="/files/sneaky">Sneaky</a>
<a href="/files/broken">Broken</a>
<a href="/files/slow">Slow</a>
<a href="/files/context.txt">Context</a>
<a id="scripted" href="/files/plain.txt" download="scripted.txt">Scripted</a>
<script>
document.getElementById("blob").addEventListener("click", () => {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob(["made in the page\\n"], { type: "text/plain" }));
  a.download = "blob.txt";
  document.body.appendChild(a);
  a.click();
});
(async () => {
  for (;;) {
    const command = await (await fetch("/next-command", { cache: "no-store" })).text();
    if (command.startsWith("iframe:")) {
      const f = document.createElement("iframe");
      f.style.display = "none";
      f.src = command.slice(7);
      document.body.appendChild(f);
    } else if (command.startsWith("click:")) {
      document.getElementById(command.slice(6)).click();
    }
  }
})();
</script></body></html>"""

CSV = b"a,b\n1,2\n"
SLOW_SIZE = 256 * 1024


def attachment(name, body, content_type="application/octet-stream"):
    def respond(h):
        h.send_response(200)
        h.send_header("Content-Type", content_type)
        h.send_header("Content-Disposition", f'attachment; filename="{name}"')
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        h.wfile.write(body)

    return respond


def broken(h):
    # Promises a megabyte, sends a little, then the connection goes.
    h.send_response(200)
    h.send_header("Content-Type", "application/octet-stream")
    h.send_header("Content-Disposition", 'attachment; filename="broken.bin"')
    h.send_header("Content-Length", str(1024 * 1024))
    h.end_headers()
    h.wfile.write(b"x" * 64 * 1024)
    h.wfile.flush()
    time.sleep(0.5)
    h.connection.shutdown(socket.SHUT_RDWR)
    h.close_connection = True


def slow(h):
    h.send_response(200)
    h.send_header("Content-Type", "application/octet-stream")
    h.send_header("Content-Disposition", 'attachment; filename="slow.bin"')
    h.send_header("Content-Length", str(SLOW_SIZE))
    h.end_headers()
    chunk = SLOW_SIZE // 32
    for _ in range(32):
        h.wfile.write(b"s" * chunk)
        h.wfile.flush()
        time.sleep(0.1)


def streamed(h):
    # No length given: the size is known only once it is all there.
    h.send_response(200)
    h.send_header("Content-Type", "application/octet-stream")
    h.send_header("Content-Disposition", 'attachment; filename="stream.bin"')
    h.send_header("Transfer-Encoding", "chunked")
    h.end_headers()
    chunk = SLOW_SIZE // 32
    for _ in range(32):
        h.wfile.write(b"%x\r\n" % chunk + b"t" * chunk + b"\r\n")
        h.wfile.flush()
        time.sleep(0.1)
    h.wfile.write(b"0\r\n\r\n")


class Commands:
    """What the page's script does next, handed out one per request of /next-command."""

    def __init__(self, server):
        self.queue = queue.Queue()

        def respond(h):
            try:
                command = self.queue.get(timeout=60)
            except queue.Empty:
                command = ""
            body = command.encode()
            h.send_response(200)
            h.send_header("Content-Type", "text/plain")
            h.send_header("Cache-Control", "no-store")
            h.send_header("Content-Length", str(len(body)))
            h.end_headers()
            h.wfile.write(body)

        server.handle("/next-command", respond)

    def send(self, command):
        self.queue.put(command)


def recorder(session):
    """A desktop application that opens files and folders by writing down what it was given,
    made the default for the types the downloads have."""
    home = session.env["HOME"]
    log = os.path.join(session.tmp, "opened.log")
    script = os.path.join(session.tmp, "recorder.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{log}'\n")
    os.chmod(script, 0o755)
    apps = os.path.join(session.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    types = ["text/csv", "inode/directory", "text/plain", "application/octet-stream"]
    with open(os.path.join(apps, "recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                f"Exec={script} %u\nMimeType={';'.join(types)};\n")
    os.makedirs(session.config_home, exist_ok=True)
    with open(os.path.join(session.config_home, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"{t}=recorder.desktop\n" for t in types))
    check(os.path.isdir(home), "no home folder")
    return log



def wait_notice(frame, text, timeout=20):
    def probe():
        for t, bar in notices(frame):
            if t == text:
                return bar
        return None

    try:
        return wait_until(probe, timeout, f"the notice {text!r}")
    except Failure:
        raise Failure(f"no notice {text!r}; notices: {[t for t, _ in notices(frame)]!r}")


def button_in(bar, name):
    return wait_enabled(bar, "push button", name)


def saved_text(name):
    return f"Saved {LQ}{name}{RQ} in Downloads."


def summary_text(count):
    return f"{count} downloads saved in Downloads"


def close_bar(session, bar, wid):
    """Closes a bar with its own close button, found by the name it has for assistive
    technologies."""
    session.click(button_in(bar, "Close download bar"), wid)
    wait_until(lambda: not acc_showing(bar), 10, "the bar to close")


def listing(folder):
    try:
        return sorted(os.listdir(folder))
    except FileNotFoundError:
        return []


def read(path):
    with open(path, "rb") as f:
        return f.read()


@case("downloads_land_whole_and_replace_nothing")
def downloads_land_whole_and_replace_nothing(session, args):
    server = session.server()
    server.page("/files", DOWNLOADS_PAGE)
    server.handle("/files/report", attachment("report.csv", CSV, "text/csv"))
    server.handle("/files/existing", attachment("existing.txt", b"from the server\n"))
    server.page("/files/plain.txt", b"plain text\n", "text/plain")
    server.page("/files/context.txt", b"linked file\n", "text/plain")
    server.handle("/files/sneaky", attachment("../../.bashrc", b"echo owned\n"))
    server.handle("/files/broken", broken)
    server.handle("/files/slow", slow)
    home = session.env["HOME"]
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    with open(os.path.join(downloads, "existing.txt"), "wb") as f:
        f.write(b"the user's own\n")
    opened = recorder(session)
    home_before = listing(home)

    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/files"})
    frame = session.frame(p.pid, MAIN_TITLE)
    wait_until(lambda: acc_find(frame, role="heading", name="Files"), 30, "the files page")

    def link(name):
        return wait_until(lambda: acc_find(frame, predicate=lambda a: acc_role(a) in (
            "link", "push button") and acc_text(a) == name), 20, f"the element {name!r}")

    # Clicked by the user: saved without a question, each under a name of its own.
    clicked = [
        ("Report", "report.csv", CSV),
        ("Report", "report (1).csv", CSV),
        ("Existing", "existing (1).txt", b"from the server\n"),
        ("Notes", "notes.txt", b"plain text\n"),
        ("Blob", "blob.txt", b"made in the page\n"),
        ("Sneaky", "bashrc", b"echo owned\n"),
    ]
    # The first has a bar of its own; from the second on they share it.
    for count, (element, name, body) in enumerate(clicked, 1):
        session.click(link(element), wid)
        bar = wait_notice(frame, saved_text(name) if count == 1 else summary_text(count))
        check_equal(read(os.path.join(downloads, name)), body, f"contents of {name}")
        if name == "report.csv":
            # Open and Show in folder go through the desktop's handlers.
            session.click(button_in(bar, "Open"), wid)
            session.click(button_in(bar, "Show in folder"), wid)
            lines = wait_until(lambda: os.path.exists(opened) and (
                lambda l: l if len(l) >= 2 else None)(read(opened).decode().splitlines()),
                20, "the desktop's handler to be started twice")
            check_equal(lines, [f"{downloads}/report.csv", downloads],
                        "what the desktop was asked to open")
    check_equal([t for t, _ in notices(frame)], [summary_text(len(clicked))], "the notices shown")
    # Without a file manager on the bus, the folder itself.
    session.click(button_in(bar, "Show in folder"), wid)
    wait_until(lambda: read(opened).decode().splitlines()[2:] == [downloads], 20,
               "the download folder at the desktop")
    close_bar(session, bar, wid)
    check_equal(read(os.path.join(downloads, "existing.txt")), b"the user's own\n",
                "the file that was there before")

    # "Download Linked File" from the context menu is the user's own download too.
    g = acc_extents(link("Context"))
    session.focus(wid)
    run_tool("xdotool", "mousemove", "--sync", str(g.x + g.width // 2), str(g.y + g.height // 2))
    run_tool("xdotool", "click", "3")
    item = wait_until(lambda: acc_find(session.app(p.pid), role="menu item",
                                       predicate=lambda a: "Download Linked File" in
                                       acc_text(a).replace("_", "")), 20,
                      "the context menu's Download Linked File")
    settle(0.3)
    session.click(item)
    close_bar(session, wait_notice(frame, saved_text("context.txt")), wid)
    check_equal(read(os.path.join(downloads, "context.txt")), b"linked file\n", "context.txt")

    # Progress while a long one runs, then the notice with its buttons.
    session.click(link("Slow"), wid)
    progress = wait_notice(frame, f"Downloading {LQ}slow.bin{RQ}\u2026")
    check(acc_find(progress, role="progress bar") is not None, "no progress bar while saving")
    session.screenshot("download-in-progress")
    check(not os.path.exists(os.path.join(downloads, "slow.bin")),
          "slow.bin exists under its final name before it is complete")
    wait_notice(frame, saved_text("slow.bin"), 30)
    check_equal(len(read(os.path.join(downloads, "slow.bin"))), SLOW_SIZE, "size of slow.bin")
    session.screenshot("download-notices")

    # Cut off mid-way: a clear message, and no file of that name.
    session.click(link("Broken"), wid)
    failed = wait_until(lambda: next((t for t, _ in notices(frame)
                                      if t.startswith(f"Could not download {LQ}broken.bin{RQ}")),
                                     None), 30, "the failure notice of broken.bin")
    print(f"failure notice: {failed!r}")

    expected = sorted(["existing.txt"] + [n for _, n, _ in clicked] + ["context.txt", "slow.bin"])
    check_equal(listing(downloads), expected, "files in the download folder")
    new_in_home = set(listing(home)) - set(home_before)
    check(new_in_home <= {".local", ".cache"}, f"new in the home folder: {sorted(new_in_home)}")
    for folder in (home, os.path.dirname(home)):
        check(not os.path.exists(os.path.join(folder, ".bashrc")), f".bashrc in {folder}")
    for name in listing(downloads):
        mode = os.stat(os.path.join(downloads, name)).st_mode
        check(not mode & (stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH), f"{name} is executable")


@case("downloads_nobody_clicked_for_ask_first")
def downloads_nobody_clicked_for_ask_first(session, args):
    server = session.server()
    server.page("/files", DOWNLOADS_PAGE)
    server.page("/files/plain.txt", b"plain text\n", "text/plain")
    for n in (1, 2):
        server.handle(f"/files/unasked-{n}", attachment(f"unasked-{n}.txt", b"dropped\n"))
    for n in range(1, 5):
        server.handle(f"/files/flood-{n}", attachment(f"flood-{n}.txt", b"flood\n"))
    server.handle("/files/slow", slow)
    commands = Commands(server)
    downloads = os.path.join(session.env["HOME"], "Downloads")  # not there yet: made when needed
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/files"})
    frame = session.frame(p.pid, MAIN_TITLE)
    wait_until(lambda: acc_find(frame, role="heading", name="Files"), 30, "the files page")
    server.wait_requests("/next-command", 1, 20, "the page's command channel")

    # (what the page does by itself, the name asked about, the answer, the file saved)
    cases = [
        ("iframe:/files/unasked-1", "unasked-1.txt", "Cancel", None),
        ("click:scripted", "scripted.txt", "Cancel", None),
        ("iframe:/files/unasked-2", "unasked-2.txt", "Save", b"dropped\n"),
    ]
    for command, name, answer, body in cases:
        commands.send(command)
        bar = wait_notice(frame, f"This page wants to download {LQ}{name}{RQ}.")
        check_equal([n for n in listing(downloads) if n != name], [],
                    f"files in the download folder while {name} is asked about")
        if answer == "Save":
            session.screenshot("download-question")
        session.click(button_in(bar, answer), wid)
        if body is None:
            wait_until(lambda: all(t != f"This page wants to download {LQ}{name}{RQ}."
                                   for t, _ in notices(frame)), 10, "the question to go")
            settle(1)
            check_equal(listing(downloads), [], f"files in the download folder after {answer}")
        else:
            wait_notice(frame, saved_text(name))
            check_equal(listing(downloads), [name], f"files in the download folder after {answer}")
            check_equal(read(os.path.join(downloads, name)), body, f"contents of {name}")

    # A page that starts many is asked about a few at a time; the rest are dropped.
    for n in range(1, 5):
        commands.send(f"iframe:/files/flood-{n}")
    question = f"This page wants to download {LQ}flood-"

    def questions():
        return [bar for t, bar in notices(frame) if t.startswith(question)]

    wait_until(lambda: len(questions()) >= 3, 20, "three questions")
    settle(1)
    check_equal(len(questions()), 3, "questions shown at once")
    for bar in questions():
        session.click(button_in(bar, "Cancel"), wid)
    wait_until(lambda: not questions(), 10, "the questions to go")

    # Quitting mid-way leaves neither the file nor its temporary.
    session.click(wait_until(lambda: acc_find(frame, role="link", name="Slow"), 10, "Slow"), wid)
    wait_notice(frame, f"Downloading {LQ}slow.bin{RQ}\u2026")
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status")
    check_equal(listing(downloads), ["unasked-2.txt"], "files in the download folder at the end")


TIDY_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Files</title>
<style>a { display: inline-block; margin: 6px; font-size: 18px; }</style></head>
<body><h1>Files</h1>
<a href="/files/slow">Slow</a> <a href="/files/stream">Stream</a>
<a href="/files/broken">Broken</a> <a href="/files/a">A</a>
</body></html>"""


@case("saved_downloads_share_one_bar_that_leaves_by_itself")
def saved_downloads_share_one_bar_that_leaves_by_itself(session, args):
    server = session.server()
    server.page("/files", TIDY_PAGE)
    server.handle("/files/slow", slow)
    server.handle("/files/stream", streamed)
    server.handle("/files/broken", broken)
    server.handle("/files/a", attachment("a.txt", b"a\n"))
    downloads = os.path.join(session.env["HOME"], "Downloads")
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/files"})
    frame = session.frame(p.pid, MAIN_TITLE)
    doc = session.document(frame, 30, lambda d: acc_find(d, role="heading", name="Files"))

    def link(name):
        return wait_until(lambda: acc_find(doc, role="link", name=name), 10, f"the link {name}")

    def amount(bar, pattern):
        def probe():
            for label in acc_find_all(bar, role="label"):
                if re.fullmatch(pattern, acc_text(label)):
                    return acc_text(label)
            return None
        return wait_until(probe, 10, f"a label like {pattern!r} in {acc_name(bar)!r}")

    # A failure, then two running at once: the size so far, of the whole when it is known, and
    # the time left once the rate is known.
    session.click(link("Broken"), wid)
    failure = wait_until(lambda: next((bar for t, bar in notices(frame) if t.startswith(
        f"Could not download {LQ}broken.bin{RQ}")), None), 30, "the failure of broken.bin")
    session.click(link("Slow"), wid)
    session.click(link("Stream"), wid)
    running = {}
    for name in ("slow.bin", "stream.bin"):
        running[name] = wait_notice(frame, f"Downloading {LQ}{name}{RQ}\u2026")
        check_equal(acc_name(running[name]), f"Download {LQ}{name}{RQ}", f"the bar of {name}")
        check(acc_find(running[name], role="progress bar", name="Download progress") is not None,
              f"no named progress bar for {name}")
    size = r"\d+(\.\d)? (bytes|kB)"
    known = amount(running["slow.bin"], size + r" of 262 kB \u2014 \d+ seconds? left")
    print("known total:", known)
    print("unknown total:", amount(running["stream.bin"], size))
    session.screenshot("download-sizes")

    # Saved ones share one bar from the second on.
    wait_until(lambda: os.path.exists(os.path.join(downloads, "slow.bin")) and os.path.exists(
        os.path.join(downloads, "stream.bin")), 30, "both files saved")
    wait_notice(frame, summary_text(2))
    session.click(link("A"), wid)
    bar = wait_notice(frame, summary_text(3))
    check_equal(sorted(t for t, _ in notices(frame) if not t.startswith("Could not")),
                [summary_text(3)], "the bars of saved downloads")
    check_equal(acc_name(bar), "Saved downloads", "the bar's name")
    check_equal(sorted(acc_name(b) for b in acc_find_all(bar, role="push button",
                                                         predicate=acc_showing)),
                ["Close download bar", "Show in folder"], "the bar's buttons")
    check_equal(acc_name(failure), f"Download {LQ}broken.bin{RQ}", "the failure's name")
    check(acc_find(failure, role="push button", name="Close download bar") is not None,
          "the failure's close button")
    session.screenshot("downloads-folded")

    # Held by the pointer past its time, it stays; let go, it leaves after its time.
    e = acc_extents(bar)
    run_tool("xdotool", "mousemove", "--sync", str(e.x + 40), str(e.y + e.height // 2))
    settle(12)
    check(acc_showing(bar), "the bar left while the pointer was over it")
    h = acc_extents(acc_find(doc, role="heading", name="Files"))
    run_tool("xdotool", "mousemove", "--sync", str(h.x + 5), str(h.y + 5))
    let_go = time.monotonic()
    wait_until(lambda: not acc_showing(bar), 20, "the bar of saved downloads to leave")
    after = time.monotonic() - let_go
    check(after >= 8, f"the bar left {after:.1f} s after it was let go")
    # A failure stays until the user closes it.
    check(acc_showing(failure), "the failure left by itself")
    close_bar(session, failure, wid)
    check_equal(notices(frame), [], "bars left")


# Names that hide what the file is, given by the page's download attribute, and what the file
# really is.
DISGUISED = [
    ("invoice.pdf" + " " * 120 + ".desktop", "invoice.pdf .desktop", "desktop",
     b"[Desktop Entry]\nType=Application\nName=Invoice\nExec=/bin/true\n"),
    ("invoice.pdf\u2028\u2028\u2028.desktop", "invoice.pdf.desktop", "desktop",
     b"[Desktop Entry]\nType=Application\nName=Invoice\nExec=/bin/true\n"),
    ("report.pdf\u2029.sh", "report.pdf.sh", "sh", b"#!/bin/sh\ntrue\n"),
    ("statement\u3164\u3164.pdf\u3164.sh", "statement.pdf.sh", "sh", b"#!/bin/sh\ntrue\n"),
    ("notes\u00a0\u00a0\u00a0.txt", "notes .txt", "txt", b"only notes\n"),
]

DISGUISE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Files</title>
<style>a { display: block; margin: 6px; font-size: 18px; }</style></head>
<body><h1>Files</h1><script>
for (const [i, name] of %(names)s.entries()) {
  const a = document.createElement("a");
  a.href = "/files/" + i;
  a.download = name;
  a.textContent = "File " + i;
  document.body.appendChild(a);
}
</script></body></html>"""


@case("download_names_show_what_the_file_is")
def download_names_show_what_the_file_is(session, args):
    server = session.server()
    server.page("/files", DISGUISE_PAGE % {"names": json.dumps([d[0] for d in DISGUISED])})
    for i, (_, _, _, body) in enumerate(DISGUISED):
        server.page(f"/files/{i}", body, "application/octet-stream")
    downloads = os.path.join(session.env["HOME"], "Downloads")
    opened = recorder(session)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/files"})
    frame = session.frame(p.pid, MAIN_TITLE)
    doc = session.document(frame, 30, lambda d: acc_find(d, role="heading", name="Files"))
    for i, (_, saved, extension, body) in enumerate(DISGUISED):
        session.click(wait_until(lambda: acc_find(doc, role="link", name=f"File {i}"), 10,
                                 f"the link File {i}"), wid)
        bar = wait_notice(frame, saved_text(saved))
        check_equal(read(os.path.join(downloads, saved)), body, f"contents of {saved!r}")
        labels = [acc_text(l) for l in acc_find_all(bar, role="label")]
        program = extension != "txt"
        kind = f"A .{extension} file" + (", which runs a program: it is not opened from here."
                                          if program else ".")
        check(kind in labels, f"the real extension of {saved!r} in the bar: {labels!r}")
        buttons = sorted(acc_text(b) or b.get_name() for b in
                         acc_find_all(bar, role="push button", predicate=lambda b: b.get_name()))
        want = ["Show in folder"] if program else ["Open", "Show in folder"]
        check_equal([b for b in buttons if b in ("Open", "Show in folder")], want,
                    f"the buttons for {saved!r}")
        if not program:
            # The plain file still opens.
            session.click(button_in(bar, "Open"), wid)
            wait_until(lambda: os.path.exists(opened) and saved in read(opened).decode(), 20,
                       "the text file handed to the desktop")
        # Closed, so the next one has a bar of its own.
        close_bar(session, bar, wid)
    check_equal(sorted(listing(downloads)), sorted(d[1] for d in DISGUISED), "files saved")


OPENER_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Opener</title></head>
<body><h1>Opener</h1><button id="open">Open</button><script>
document.getElementById("open").addEventListener("click", () => window.open("/streamer"));
</script></body></html>"""

STREAMER_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Streamer</title></head>
<body><h1>Streamer</h1><script>
setTimeout(() => {
  const f = document.createElement("iframe");
  f.src = "/stream";
  document.body.appendChild(f);
}, 300);
</script></body></html>"""


@case("a_question_whose_window_closes_is_settled")
def a_question_whose_window_closes_is_settled(session, args):
    server = session.server()
    server.page("/opener", OPENER_PAGE)
    server.page("/streamer", STREAMER_PAGE)
    gone = queue.Queue()

    def stream(h):
        # Endless, a little at a time, until the shell lets the connection go.
        h.send_response(200)
        h.send_header("Content-Type", "application/octet-stream")
        h.send_header("Content-Disposition", 'attachment; filename="stream.bin"')
        h.end_headers()
        try:
            for _ in range(600):
                h.wfile.write(b"x" * 1024)
                h.wfile.flush()
                time.sleep(0.05)
        except OSError:
            gone.put(time.monotonic())

    server.handle("/stream", stream)
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/opener"})
    frame = session.frame(p.pid, MAIN_TITLE)
    doc = session.document(frame, 30, lambda d: acc_find(d, role="heading", name="Opener"))
    session.click(acc_find(doc, role="push button", name="Open"), wid)
    child = session.wait_window("Streamer", 20)
    wait_notice(session.frame(p.pid, "Streamer"),
                f"This page wants to download {LQ}stream.bin{RQ}.")
    settle(1)
    check(gone.empty(), "the server's connection ended while the question was shown")
    session.close_window(child)
    closed = time.monotonic()
    wait_until(lambda: not windows_titled("Streamer"), 10, "the child window to close")
    try:
        at = gone.get(timeout=10)
    except queue.Empty:
        raise Failure("the server still sends the download 10 s after its window closed")
    check(at - closed < 2.5, f"the server saw the disconnect {at - closed:.1f} s after the close")
    check_equal(listing(os.path.join(session.env["HOME"], "Downloads")), [], "files saved")


if __name__ == "__main__":
    main()
