"""A loopback business application for a working day: 20 views with large tables, forms,
images, one shared 1.5 MB script bundle and a chunk per view, and a schedule of links,
back/forward and reloads the pages follow by themselves.

Every page reports, on `pageshow` and two animation frames later (a frame with the page in it),
how long the navigation that brought it took, then asks /step what to do next. The site counts
the steps, keeps the times per kind of navigation, and answers "rest" once the schedule ends.
"""

import hashlib
import json
import random
import struct
import threading
import urllib.parse
import zlib

VIEWS = ("dashboard", "customers", "invoices", "orders", "products", "stock", "suppliers",
         "payments", "quotes", "contracts", "projects", "timesheets", "expenses", "employees",
         "assets", "tickets", "reports", "ledger", "taxes", "settings")

# Ten steps, repeated: links, back twice, forward, a reload, links again.
PATTERN = ("go", "go", "go", "back", "back", "forward", "go", "reload", "go", "go")


def _png(width, height, seed):
    """An RGB PNG with noise in it, so it neither compresses to nothing nor decodes small."""
    rnd = random.Random(seed)
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            v = (x * 255 // width + rnd.randrange(48)) & 0xFF
            row += bytes((v, (y * 255 // height) & 0xFF, (v ^ seed * 37) & 0xFF))
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                                0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def _bundle(size):
    """Generated application code: many distinct functions (parsed, compiled, some run hot
    enough to be JIT-compiled), a store of records it keeps, and widgets it builds."""
    parts = ["'use strict';\nconst App = { modules: {}, store: [], widgets: [] };\n"]
    i = 0
    while sum(map(len, parts)) < size:
        parts.append(
            f"App.modules.m{i} = function m{i}(rec, k) {{\n"
            f"  const out = {{ id: rec.id * {i % 97 + 1}, name: 'm{i}-' + rec.name, k }};\n"
            f"  for (let j = 0; j < {i % 7 + 2}; j++) out['f' + j] = (rec.id + j * {i}) % 1013;\n"
            f"  if (out.id % {i % 5 + 2} === 0) out.tag = ['a', 'b', 'c'][k % 3] + '{i}';\n"
            f"  return JSON.stringify(out).length + {i};\n}};\n")
        i += 1
    parts.append(
        "App.run = function (view, rows) {\n"
        "  const names = Object.keys(App.modules);\n"
        "  for (let r = 0; r < 20000; r++) {\n"
        "    const rec = { id: r, name: view + r, tags: [r % 7, r % 11],\n"
        "                  when: new Date(r * 1e6) };\n"
        "    rec.score = App.modules[names[r % 400]](rec, r);\n"
        "    App.store.push(rec);\n"
        "  }\n"
        "  const panel = document.getElementById('widgets');\n"
        "  for (let w = 0; w < 300; w++) {\n"
        "    const d = document.createElement('div');\n"
        "    d.className = 'widget'; d.textContent = view + ' widget ' + w;\n"
        "    d.addEventListener('click', () => App.widgets.push(w));\n"
        "    panel.appendChild(d);\n"
        "  }\n"
        "  for (const tr of rows)\n"
        "    tr.addEventListener('mouseenter', (e) => { e.currentTarget.dataset.seen = 1; });\n"
        "};\n")
    return "".join(parts)


def _chunk(view, index):
    lines = [f"App.views = App.views || {{}};\nApp.views[{json.dumps(view)}] = {{\n"]
    for i in range(1500):
        lines.append(f"  c{i}: (x) => x * {i + index} + {json.dumps(view + str(i))}.length,\n")
    lines.append("};\n")
    return "".join(lines)


_PAGE_SCRIPT = """
const VIEW = %s;
function act(a) {
  sessionStorage.setItem('t0', String(Date.now()));
  sessionStorage.setItem('kind', a.kind);
  if (a.kind === 'go') location.href = a.url;
  else if (a.kind === 'back') history.back();
  else if (a.kind === 'forward') history.forward();
  else if (a.kind === 'reload') location.reload();
}
addEventListener('pageshow', (e) => {
  const shown = Date.now();
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const t0 = Number(sessionStorage.getItem('t0') || 0);
    const q = new URLSearchParams({ kind: sessionStorage.getItem('kind') || 'first',
      ms: t0 ? String(Date.now() - t0) : '-1', shown: t0 ? String(shown - t0) : '-1',
      persisted: e.persisted ? '1' : '0', view: VIEW });
    fetch('/step?' + q, { cache: 'no-store' }).then((r) => r.json())
      .then((a) => setTimeout(() => act(a), 200));
  }));
});
"""


def _page(view, index, bundle_url, chunk_url):
    rnd = random.Random(index)
    count = 1500 + index * 175  # 1,500 to 4,825 rows
    rows = "".join(
        f"<tr><td><input type=checkbox name=sel value={r}></td><td>{view[:3].upper()}-{r:06}</td>"
        f"<td><a href='/app/customers?c={r % 900}'>Customer {r * 17 % 997}</a></td>"
        f"<td>{rnd.randrange(1, 28):02}.{rnd.randrange(1, 13):02}.2026</td>"
        f"<td class=num>{rnd.randrange(10, 99999)}.{rnd.randrange(100):02}</td>"
        f"<td>{('open', 'paid', 'late', 'draft')[r % 4]}</td></tr>" for r in range(count))
    options = "".join(f"<option value={o}>Option {o} of {view}</option>" for o in range(60))
    nav = "".join(f"<a href='/app/{v}'>{v.title()}</a> " for v in VIEWS)
    return (
        "<!doctype html><html><head><meta charset='utf-8'>"
        f"<title>{view.title()} - Business</title>"
        "<style>body{font:14px sans-serif;margin:0}nav{background:#234;padding:8px}"
        "nav a{color:#fff;margin-right:8px}table{border-collapse:collapse;width:100%}"
        "td{border-bottom:1px solid #ddd;padding:2px 6px}.num{text-align:right}"
        ".widget{display:inline-block;padding:2px;margin:1px;border:1px solid #ccc}"
        "img{vertical-align:top}</style></head><body>"
        f"<nav><img src='/static/logo.png' width=120 height=40 alt=''> {nav}</nav>"
        f"<h1>{view.title()}</h1>"
        f"<img src='/static/chart-{view}.png' width=800 height=360 alt='chart'>"
        "<img src='/static/avatar.png' width=96 height=96 alt=''>"
        "<form method=get><fieldset><legend>Filter</legend>"
        "<label>Search <input name=q></label> <label>From <input type=date name=from></label> "
        f"<label>Kind <select name=k>{options}</select></label> "
        "<label>Note <textarea name=n rows=2 cols=40></textarea></label> "
        "<button type=submit>Apply</button></fieldset></form>"
        "<div id=widgets></div>"
        f"<table id=rows><thead><tr><th></th><th>No.</th><th>Customer</th><th>Date</th>"
        f"<th>Amount</th><th>State</th></tr></thead><tbody>{rows}</tbody></table>"
        f"<script src='{bundle_url}'></script><script src='{chunk_url}'></script>"
        f"<script>App.run({json.dumps(view)}, document.querySelectorAll('#rows tbody tr'));"
        f"{_PAGE_SCRIPT % json.dumps(view)}</script></body></html>")


class BusinessDaySite:
    """Serves the application on a harness LoopbackServer and drives a day of `steps`
    navigations through it."""

    def __init__(self, server, steps, records=False):
        self.server = server
        self.steps = steps
        self.records = records
        self._lock = threading.Lock()
        self._cond = threading.Condition(self._lock)
        self.reset()
        bundle = _bundle(1_500_000).encode()
        self.bundle_bytes = len(bundle)
        self.bundle_url = f"/static/app.{hashlib.sha1(bundle).hexdigest()[:10]}.js"
        self._static(self.bundle_url, "text/javascript", bundle)
        self._static("/static/logo.png", "image/png", _png(240, 80, 1))
        self._static("/static/avatar.png", "image/png", _png(192, 192, 2))
        self.page_bytes = {}
        for i, view in enumerate(VIEWS):
            chunk_url = f"/static/view-{view}.js"
            self._static(chunk_url, "text/javascript", _chunk(view, i).encode())
            self._static(f"/static/chart-{view}.png", "image/png", _png(800, 360, 10 + i))
            page = _page(view, i, self.bundle_url, chunk_url).encode()
            self.page_bytes[view] = len(page)
            self._html(f"/app/{view}", page)
        server.handle("/step", self._step)

    def reset(self):
        with self._lock:
            self.done = 0
            # (kind, ms to a painted frame, restored from the cache, ms to pageshow)
            self.times = []
            self._view = 0

    def loads(self):
        with self._lock:
            return self.done

    def wait_loads(self, count, timeout):
        with self._cond:
            return self._cond.wait_for(lambda: self.done >= count, timeout)

    def first_url(self):
        return f"{self.server.base}/app/{VIEWS[0]}"

    def _next(self):
        if self.done >= self.steps:
            return {"kind": "rest"}
        kind = PATTERN[self.done % len(PATTERN)]
        if kind != "go":
            return {"kind": kind}
        self._view = (self._view + 7) % len(VIEWS)  # 7 and 20 are coprime: every view in turn
        url = f"/app/{VIEWS[self._view]}"
        if self.records:
            url += f"?record={10000 + self.done}"
        return {"kind": "go", "url": url}

    def _step(self, h):
        q = urllib.parse.parse_qs(urllib.parse.urlsplit(h.path).query)
        with self._cond:
            kind = q.get("kind", ["?"])[0]
            if kind != "first":
                self.times.append((kind, int(q.get("ms", ["-1"])[0]),
                                   q.get("persisted", ["0"])[0] == "1",
                                   int(q.get("shown", ["-1"])[0])))
                self.done += 1
            body = json.dumps(self._next()).encode()
            self._cond.notify_all()
        self._reply(h, "application/json", body, "no-store")

    def _static(self, path, kind, body):
        # Versioned assets, as an application's build names them: cached, and revalidated on a
        # reload with their entity tag.
        tag = '"' + hashlib.sha1(body).hexdigest()[:16] + '"'

        def respond(h):
            if h.headers.get("If-None-Match") == tag:
                h.send_response(304)
                h.send_header("ETag", tag)
                h.send_header("Content-Length", "0")
                h.end_headers()
                return
            self._reply(h, kind, body, "public, max-age=86400", {"ETag": tag})

        self.server.handle(path, respond)

    def _html(self, path, body):
        def respond(h):
            q = urllib.parse.parse_qs(urllib.parse.urlsplit(h.path).query)
            record = q.get("record", [""])[0]
            page = body
            if record.isdigit():
                # A record's own page: its data inline, as a server renders it.
                n = int(record)
                data = json.dumps([{"line": i, "text": f"Record {n} line {i}", "amount": n % 97 + i}
                                   for i in range(2000)])
                page = body.replace(b"</body>",
                                    f"<script>App.record = {data};</script></body>".encode())
            self._reply(h, "text/html; charset=utf-8", page, "no-cache")

        self.server.handle(path, respond)

    @staticmethod
    def _reply(h, kind, body, cache, headers=None):
        h.send_response(200)
        h.send_header("Content-Type", kind)
        h.send_header("Content-Length", str(len(body)))
        h.send_header("Cache-Control", cache)
        for k, v in (headers or {}).items():
            h.send_header(k, v)
        h.end_headers()
        if h.command != "HEAD":
            h.wfile.write(body)
