#!/usr/bin/python3
"""Checks the reports of ds2782-sim as their readers take them.

  check_report.py json SCHEMA FILE
      validates FILE against the JSON Schema SCHEMA (python3-jsonschema),
      then prints what it read, one fact a line, for the test to compare:
      "event 91000 address 0x64 ACK bits 43000-87000", "error 0 line_stuck",
      "parameter tLOW 2000 ns 227000-229000 standard fails fast meets";
      and each error's details, address, transfer, the summary, setting
      and finding ("error-detail 0 line SDA level low", "address
      0x32 write", "transfer w1@0x32 0x0a r2 = 0x19 0x60", "summary None"),
      and the simulated chip's registers where known ("chip 0x19 0x60",
      "chip absent").

  check_report.py html CHROMIUM FILE SCREENSHOT [--expect ID=TEXT]...
                     [--colour ID=rgb(R, G, B)]...
      opens FILE in headless Chromium, takes the page as Chromium built it
      (--dump-dom), checks it: the verdict first, the tables filled, every
      link inside the page resolving to an element, nothing fetched from
      elsewhere, the port log folded, the picture no wider than the page,
      a print style;
      each --expect: the element with that id holds TEXT; each --colour:
      Chromium's computed text colour of that element. Then makes a
      screenshot of the page at SCREENSHOT.

  check_report.py decode JSON HTML
      reads HTML as written, strictly: every element closed, in order, and
      nothing left open; then takes the decode table a row at a time and
      holds it against the events of the JSON report of the same run (one
      row per event, in order: the time, the event as named, address and
      direction, the byte and the acknowledge), and every label of the
      picture against its size: each <text> inside the width and height
      (a monospace character as 0.6 of its font size wide). Prints how
      many events and labels it compared.

Exit 0 when every check passed, 1 with each failure on stderr.
"""
import html.parser
import json
import os
import subprocess
import sys
import tempfile


def fail(problems):
    for p in problems:
        print("check_report: " + p, file=sys.stderr)
    sys.exit(1 if problems else 0)


def check_json(schema_path, path):
    import jsonschema

    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    problems = ["%s: %s at %s" % (path, e.message, "/".join(str(p) for p in e.absolute_path))
                for e in validator.iter_errors(report)]
    if problems:
        fail(problems)
    for e in report["events"]:
        line = "event %d %s" % (e["time_ns"], e["kind"])
        if "byte" in e:
            line += " 0x%02x %s bits %d-%d" % (e["byte"], "ACK" if e["ack"] else "NACK", e["bits_from_ns"],
                                               e["bits_to_ns"])
            if e.get("ends_read"):
                line += " ends read"
        print(line)
    for i, e in enumerate(report["bus_errors"]):
        print("error %d %s %d %s %s" % (i, e["kind"], e["time_ns"], e["mark"], e["text"]))
        details = ["%s %s" % (k, e[k]) for k in ("line", "level", "bits", "by") if k in e]
        if details:
            print("error-detail %d %s" % (i, " ".join(details)))
    for e in report["events"]:
        if e["kind"] == "address":
            print("address 0x%02x %s" % (e["address"], "read" if e["read"] else "write"))
    for t in report["transfers"]:
        print("transfer %s" % t)
    print("summary %s" % report["summary"])
    for s in report["settings"]:
        print("setting %s: %s" % (s["name"], s["value"]))
    for f in report["findings"]:
        print("finding %s" % f)
    for p in report["timing"]["parameters"]:
        value = "not seen" if not p["seen"] else ("%g %s" % (p["value"], p["unit"]))
        place = "" if p["place"] is None else " %d-%d" % (p["place"]["from_ns"], p["place"]["to_ns"])
        if p["place"] is not None and "line" in p["place"]:
            place += " " + p["place"]["line"]
        print("parameter %s %s%s standard %s fast %s" % (p["name"], value, place, p["verdicts"]["standard"],
                                                           p["verdicts"]["fast"]))
    for m in report["timing"]["modes"]:
        print("mode %s %s" % (m["mode"], m["verdict"]))
    r = report["reading"]
    b = r["bytes"]
    print("reading %s %s bytes %s printed %s datasheet %s" % (
        r["verdict"], "bad" if r["bad"] else "good",
        "none" if b is None else "0x%02x 0x%02x %s" % (b["high"], b["low"], b["from"]),
        r["printed_degrees"], r["datasheet_degrees"]))
    print("source %s" % report["source"])
    if report["program"] is not None:
        print("program exit %d lines %d" % (report["program"]["exit_status"],
                                            report["program"]["stdout"].count("\n")))
    chip = report["chip_registers"]
    if chip is not None:
        print("chip %s" % (chip if isinstance(chip, str) else "0x%02x 0x%02x" % (chip["high"], chip["low"])))
    for f in report["findings"]:
        print("finding %s %s %s" % (f["id"], f["severity"], f["text"]))


class Page(html.parser.HTMLParser):
    """The elements of the page with their ids, links, and text by id."""

    def __init__(self):
        super().__init__()
        self.ids = {}           # id -> tag
        self.links = []         # href of every <a>
        self.order = []         # tags of the body's children, in order
        self.stack = []         # open elements: (tag, id)
        self.text = {}          # id -> text inside it
        self.external = []      # anything the page would fetch
        self.rows = {}          # table id -> rows
        self.details_open = {}  # details id -> open attribute given
        self.colour = {}        # id -> computed colour, as the probe script set it

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids[a["id"]] = tag
            self.text.setdefault(a["id"], "")
            if "data-computed-colour" in a:
                self.colour[a["id"]] = a["data-computed-colour"]
        if tag == "a" and "href" in a:
            self.links.append(a["href"])
        for name in ("src", "href", "xlink:href"):
            v = a.get(name, "")
            if v and not v.startswith("#"):
                self.external.append("<%s %s=%s>" % (tag, name, v))
        if tag == "link":
            self.external.append("<link>")
        if tag == "tr":
            for t, i in reversed(self.stack):
                if t == "table" and i:
                    self.rows[i] = self.rows.get(i, 0) + 1
                    break
        if tag == "details":
            self.details_open[a.get("id", "")] = "open" in a
        if [t for t, _ in self.stack] == ["html", "body"]:
            self.order.append(a.get("id", tag))
        if tag not in ("meta", "br", "img", "input", "hr", "link"):
            self.stack.append((tag, a.get("id")))

    def handle_endtag(self, tag):
        while self.stack:
            t, _ = self.stack.pop()
            if t == tag:
                break

    def handle_data(self, data):
        for _, i in self.stack:
            if i:
                self.text[i] += data


def chromium(browser, args, profile):
    command = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile] + args
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


# Run in the page once Chromium laid it out: each element's computed text
# colour, and whether the picture is wider than the window, into the DOM
# that --dump-dom prints.
PROBE_SCRIPT = """<script>
for (const e of document.querySelectorAll('[id]'))
  e.setAttribute('data-computed-colour', getComputedStyle(e).color);
const svg = document.querySelector('#picture svg');
document.body.setAttribute('data-picture-overflows',
  svg && svg.getBoundingClientRect().right > document.documentElement.clientWidth + 1 ? 'yes' : 'no');
</script>"""


def check_html(browser, path, screenshot, expects, colours=()):
    url = "file://" + os.path.abspath(path)
    problems = []
    with open(path, encoding="utf-8") as f:
        page_text = f.read()
    with tempfile.TemporaryDirectory() as profile:
        probed = os.path.join(profile, "probed.html")
        with open(probed, "w", encoding="utf-8") as f:
            f.write(page_text.replace("</body>", PROBE_SCRIPT + "</body>"))
        dom = chromium(browser, ["--window-size=1024,800", "--dump-dom", "file://" + probed], profile)
    if dom.returncode != 0 or "<body" not in dom.stdout:
        fail(["chromium --dump-dom failed (%d): %s" % (dom.returncode, dom.stderr[-2000:])])
    page = Page()
    page.feed(dom.stdout)
    if page.order[:2] != ["h1", "verdict"]:
        problems.append("the verdict does not come first: %s" % page.order[:4])
    for table, least in (("settings", 1), ("timing", 10), ("decode", 2)):
        if page.rows.get(table, 0) < least:
            problems.append("table %s has %d rows, wants at least %d" % (table, page.rows.get(table, 0), least))
    marks = [i for i in page.ids if i.startswith("mark-")]
    if not marks:
        problems.append("no timing mark in the picture")
    linked = [h[1:] for h in page.links if h.startswith("#")]
    for target in linked:
        if target not in page.ids:
            problems.append("link #%s leads nowhere" % target)
    for m in marks:
        if m not in linked:
            problems.append("mark %s has no link from the timing table" % m)
    if page.external:
        problems.append("the page fetches from elsewhere: %s" % page.external[:5])
    if page.details_open.get("port-log", True):
        problems.append("the port log is missing or not folded")
    if "svg" not in page.ids.values() and "<svg" not in dom.stdout:
        problems.append("no picture inline")
    if "@media print" not in page_text:
        problems.append("no print style")
    if 'data-picture-overflows="yes"' in dom.stdout:
        problems.append("the picture is wider than a 1024 px window")
    for c in colours:
        ident, _, colour = c.partition("=")
        if page.colour.get(ident) != colour:
            problems.append("%s is coloured %s, wants %s" % (ident, page.colour.get(ident), colour))
    for e in expects:
        ident, _, text = e.partition("=")
        if ident not in page.ids:
            problems.append("no element %s" % ident)
        elif text not in page.text[ident]:
            problems.append("%s does not say %r: %r" % (ident, text, page.text[ident][:300]))
    with tempfile.TemporaryDirectory() as profile:
        shot = chromium(browser, ["--screenshot=" + os.path.abspath(screenshot), "--window-size=1280,2400",
                                  "--hide-scrollbars", url], profile)
    try:
        with open(screenshot, "rb") as f:
            png = f.read()
    except OSError as e:
        png = b""
        problems.append("no screenshot: %s; %s" % (e, shot.stderr[-2000:]))
    if png and (not png.startswith(b"\x89PNG\r\n\x1a\n") or len(png) < 10000):
        problems.append("the screenshot is no picture of the page (%d bytes)" % len(png))
    fail(problems)


VOID = ("meta", "br", "img", "input", "hr", "link")


class StrictPage(html.parser.HTMLParser):
    """The page as written: element nesting held to its end tags, the decode
    table's rows as cell texts, and the picture's labels."""

    def __init__(self):
        super().__init__()
        self.stack = []
        self.problems = []
        self.decode = []     # rows of table#decode: (class, [cell texts])
        self.row = None
        self.cell = None
        self.svg = None      # (width, height, default font size)
        self.texts = []      # (x, y, anchor, font size, text)
        self.label = None

    def where(self):
        return "line %d" % self.getpos()[0]

    def in_table(self, ident):
        return any(t == "table" and a.get("id") == ident for t, a in self.stack)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tr" and self.in_table("decode"):
            if self.row is not None:
                self.problems.append("a row inside a row of the decode at %s" % self.where())
            self.row = (a.get("class", ""), [])
        if tag == "td" and self.row is not None:
            self.cell = ""
        if tag == "svg" and self.svg is None:
            self.svg = (float(a["width"]), float(a["height"]), float(a.get("font-size", "10")))
        if tag == "text" and self.svg is not None:
            size = float(a.get("font-size", self.svg[2]))
            self.label = [float(a.get("x", "0")), float(a.get("y", "0")), a.get("text-anchor", "start"), size, ""]
        if tag not in VOID:
            self.stack.append((tag, a))

    def handle_startendtag(self, tag, attrs):
        pass  # <path .../>: opens and closes at once

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1][0] != tag:
            self.problems.append("</%s> at %s closes %s" % (tag, self.where(),
                                                           "<%s>" % self.stack[-1][0] if self.stack else "nothing"))
            return
        self.stack.pop()
        if tag == "td" and self.row is not None and self.cell is not None:
            self.row[1].append(self.cell.strip())
            self.cell = None
        if tag == "tr" and self.row is not None:
            self.decode.append(self.row)
            self.row = None
        if tag == "text" and self.label is not None:
            self.texts.append(tuple(self.label))
            self.label = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        # A <title> inside a label is its tooltip, not drawn.
        if self.label is not None and not (self.stack and self.stack[-1][0] == "title"):
            self.label[4] += data


def check_decode(json_path, html_path):
    with open(json_path, encoding="utf-8") as f:
        report = json.load(f)
    page = StrictPage()
    with open(html_path, encoding="utf-8") as f:
        page.feed(f.read())
    page.close()
    problems = list(page.problems)
    if page.stack:
        problems.append("left open at the end: %s" % " ".join("<%s>" % t for t, _ in page.stack))
    names = {"start": "START", "repeated_start": "repeated START", "stop": "STOP", "data": "data"}
    wanted = []
    for e in report["events"]:
        event = names.get(e["kind"], "")
        if e["kind"] == "address":
            event = "address 0x%02x %s" % (e["address"], "read" if e["read"] else "write")
            if e["byte"] != e["address"] * 2 + (1 if e["read"] else 0):
                problems.append("event at %d ns: byte 0x%02x is not address 0x%02x %s" % (
                    e["time_ns"], e["byte"], e["address"], "read" if e["read"] else "write"))
        byte = "0x%02x" % e["byte"] if "byte" in e else ""
        # The master's NACK after the last byte read is the read's end, and
        # the table says so.
        ack = ("ACK" if e["ack"] else "NACK: the master's, the read's end" if e.get("ends_read") else
               "NACK: refused") if "ack" in e else ""
        wanted.append(["%d ns" % e["time_ns"], event, byte, ack])
    rows = [cells for kind, cells in page.decode if kind == "event"]
    errors = [cells for kind, cells in page.decode if kind == "bus-error"]
    if len(rows) != len(wanted):
        problems.append("the decode has %d event rows, the JSON %d events" % (len(rows), len(wanted)))
    for i, (row, want) in enumerate(zip(rows, wanted)):
        if row != want:
            problems.append("decode row %d is %s, the JSON's event %s" % (i, row, want))
    if len(errors) != len(report["bus_errors"]):
        problems.append("the decode has %d bus error rows, the JSON %d" % (len(errors), len(report["bus_errors"])))
    if page.svg is None:
        problems.append("no picture")
    else:
        width, height, _ = page.svg
        for x, y, anchor, size, text in page.texts:
            w = 0.6 * size * len(text)
            left = x - {"start": 0, "middle": w / 2, "end": w}[anchor]
            if left < 0 or left + w > width or y - size < 0 or y > height:
                problems.append("label %r at (%g, %g) goes past the picture's %g x %g" % (text, x, y, width, height))
    print("%d events compared, %d labels inside the picture" % (len(rows), len(page.texts)))
    fail(problems)


def main(argv):
    if len(argv) == 4 and argv[1] == "json":
        check_json(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "decode":
        check_decode(argv[2], argv[3])
    elif len(argv) >= 5 and argv[1] == "html" and all(a in ("--expect", "--colour") for a in argv[5::2]):
        pairs = list(zip(argv[5::2], argv[6::2]))
        check_html(argv[2], argv[3], argv[4], [v for k, v in pairs if k == "--expect"],
                   [v for k, v in pairs if k == "--colour"])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
