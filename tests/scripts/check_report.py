#!/usr/bin/python3
"""Checks the reports of ds2782-sim as their readers take them.

  check_report.py json SCHEMA FILE
      validates FILE against the JSON Schema SCHEMA (python3-jsonschema),
      then prints what it read, one fact a line, for the test to compare:
      "event 91000 address 0x64 ACK bits 43000-87000", "error 0 line_stuck",
      "parameter tLOW 2000 ns 227000-229000 standard fails fast meets".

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


def main(argv):
    if len(argv) == 4 and argv[1] == "json":
        check_json(argv[2], argv[3])
    elif len(argv) >= 5 and argv[1] == "html" and all(a in ("--expect", "--colour") for a in argv[5::2]):
        pairs = list(zip(argv[5::2], argv[6::2]))
        check_html(argv[2], argv[3], argv[4], [v for k, v in pairs if k == "--expect"],
                   [v for k, v in pairs if k == "--colour"])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
