"""The size of an invoice printed to a PDF file: the shell's Print to File beside Chromium's
headless print of the same page.

    /usr/bin/python3 bench/print_size_benchmark.py --build build [--baseline OTHER/bundle/tovina-desktop]

Serves tests/data/print/invoice.html on loopback, prints it from the shell as a user does
(Ctrl+P, then Print on the printer the dialog starts with: Print to File in the download
folder), and with `chromium --headless --print-to-pdf --no-pdf-header-footer` (Debian package
chromium; left out with a note when it is not installed). For each PDF: its size, its fonts
as `pdffonts` lists them (embedded, subset) and whether `pdftotext` reads the invoice's words
back. The goal: the shell's PDF at most twice the size of Chromium's."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from bench_support import HERE, Session, fresh_env, require, start, stop, verdict

sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import MAIN_TITLE, acc_find, acc_text, wait_enabled, wait_until  # noqa: E402

INVOICE = os.path.join(HERE, "..", "tests", "data", "print", "invoice.html")
WORDS = ("Invoice 2027-0142", "Total due", "2,575.20")
GOAL = 2.0


def complete_pdf(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return False
    return data.startswith(b"%PDF") and b"%%EOF" in data[-64:]


def shell_pdf(session, binary, url):
    env = fresh_env(session, {"TOVINA_SERVER_URL": url})
    downloads = os.path.join(env["HOME"], "Downloads")
    proc = start([binary], env)
    try:
        wid = session.wait_window(MAIN_TITLE, 60)
        doc = session.document(session.frame(proc.pid, MAIN_TITLE))
        wait_until(lambda: acc_find(doc, predicate=lambda a: "Total due" in acc_text(a)), 40,
                   "the invoice")
        session.key(wid, "ctrl+p")
        dialog = session.wait_window("Print", 20)
        button = wait_enabled(session.frame(proc.pid, "Print"), "push button", "Print", 20)
        session.click(button, dialog)
        printed = os.path.join(downloads, "Invoice 2027-0142.pdf")
        wait_until(lambda: complete_pdf(printed), 60, f"the PDF at {printed}")
        # The file is complete as WebKit wrote it; the shell may still be rewriting it.
        last = None
        for _ in range(100):
            size = os.path.getsize(printed)
            if size == last:
                break
            last = size
            subprocess.run(["sleep", "0.3"])
        out = os.path.join(session.tmp, f"shell-{os.getpid()}-{len(os.listdir(session.tmp))}.pdf")
        shutil.copyfile(printed, out)
        return out
    finally:
        stop(proc)


def chromium_pdf(session, chromium, url):
    env = fresh_env(session)
    profile = tempfile.mkdtemp(prefix="chromium-", dir=env["HOME"])
    out = os.path.join(session.tmp, "chromium.pdf")
    argv = [chromium, "--headless", f"--user-data-dir={profile}", "--no-first-run",
            "--disable-gpu", "--disable-background-networking", "--disable-component-update",
            "--no-pdf-header-footer", f"--print-to-pdf={out}", url]
    if os.geteuid() == 0:
        argv.insert(1, "--no-sandbox")
    subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, check=False)
    return out if complete_pdf(out) else None


def describe(path):
    fonts = subprocess.run(["pdffonts", path], capture_output=True, text=True).stdout
    rows = []
    for line in fonts.splitlines()[2:]:
        cols = line.split()
        if len(cols) >= 7:
            # name, type..., emb, sub, uni, object, generation
            rows.append(f"{cols[0]} (emb {cols[-5]}, sub {cols[-4]})")
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True,
                          text=True).stdout
    flat = re.sub(r"\s+", " ", text)
    reads = all(w in flat for w in WORDS)
    return rows, reads


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--baseline", help="another build's shell, for a before/after")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    parser.add_argument("--keep", help="a folder to copy the PDFs into")
    args = parser.parse_args()
    shell = os.path.join(args.build, "bundle", "tovina-desktop")
    require(shell, "shell")

    session = Session("print-size-benchmark", tempfile.mkdtemp(prefix="print-size-"))
    try:
        server = session.server()
        with open(INVOICE, "rb") as f:
            server.page("/invoice", f.read())
        url = server.base + "/invoice"
        results = [("shell", shell_pdf(session, shell, url))]
        if args.baseline:
            results.append(("baseline", shell_pdf(session, args.baseline, url)))
        if args.chromium and os.access(args.chromium, os.X_OK):
            results.append(("chromium", chromium_pdf(session, args.chromium, url)))
        else:
            print("note: Chromium is not installed (Debian package chromium); no comparison")
        sizes = {}
        for name, path in results:
            if path is None:
                print(f"{name:9} no PDF")
                continue
            sizes[name] = os.path.getsize(path)
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                shutil.copyfile(path, os.path.join(args.keep, f"{name}.pdf"))
            fonts, reads = describe(path)
            print(f"{name:9} {sizes[name] / 1024:8.1f} KiB  text reads back: "
                  f"{'yes' if reads else 'NO'}  fonts: {', '.join(fonts) or 'none'}")
        if "shell" in sizes and "chromium" in sizes:
            ratio = sizes["shell"] / sizes["chromium"]
            print(f"shell / chromium: {ratio:.2f}x (goal at most {GOAL:.0f}x: "
                  f"{verdict(ratio, GOAL)})")
    finally:
        session.close()


if __name__ == "__main__":
    main()
