"""Usage: check_page_in_browser.py BROWSER PAGE SCRATCH

Opens the web page PAGE in BROWSER, from file:// and then from a static web server on 127.0.0.1,
and uses it as a user does, checking after each step everything the page shows: no stale message,
link or button from a step before. BROWSER is one of
  chromium           Chromium, as it comes;
  chromium_jitless   Chromium with no JIT, hence no WebAssembly, as a phone in Lockdown Mode;
  firefox            Firefox ESR with WebAssembly and its JITs turned off;
  webkit             WebKitGTK's MiniBrowser, the engine of Safari.
In chromium_jitless and firefox the APIs that Safari 12, Chrome 70 or Firefox 68 lack are removed
before the page's scripts run. Before the page it opens Chromium with JavaScript off: the page
must say it needs JavaScript and show no control.

The steps: nothing shown before the first choice, the line that says what to choose naming every
tape image; every tape image chosen, the focus staying on its control, and each payload image
saved through its link, byte for byte (the page on a phone's width, every control named, in
keyboard reach and at least 24 px square, the messages in a live region); a folder chosen whole;
files chosen through "Choose a folder" where no folder can be chosen, as on a phone; a tape image
4 GiB past its size (sparse) beside the other release's; two files of one name, refused; near
misses of both names, each converted by its button; a name with a trailing space; a slow choice
overtaken by a quick one, which alone keeps the display and a link; a tape image removed, and one
grown, after it was chosen; a drop carrying no file, which changes nothing; a tape image dropped
(in Chromium through the browser's own drag and drop, so that a page letting the browser open the
file fails), and a folder of more entries than a browser gives at once (in Chromium through its
drag and drop, in Firefox and WebKit as their entries, with no handle). Fails unless
every message is the program's own, the page makes no request and nothing is refused or logged as
an error from load on (watched from before the page's scripts in Chromium and Firefox; in WebKit
from the load on, and through the server, which must be asked for the page alone); at the end a
request of the test's own, made in the page, must be refused by its policy. In Chromium, the page
is also read in dark mode and with forced colours. A folder of its own in SCRATCH holds the tape
images, the browser's profile and its downloads.

Chromium is driven by chromedriver, WebKitGTK's MiniBrowser by WebKitWebDriver (both through
Selenium, MiniBrowser under an Xvfb of its own where there is no display), Firefox over its own
WebDriver BiDi (through python3-websocket).
It runs only in a world of its own (tests/own_world.sh), with which the browser, its driver and
a display server end. Exits 77 (skipped) naming the package to install where the browser or its
driver is missing, or saying why there is no such world, unless KESTAL_CONVERT_TESTS_NEED_BROWSERS
is set.
"""
import ctypes
import functools
import http.server
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from releases import RELEASES, V10, V12, release_count_note, release_of_image, standard_error  # noqa: E402

try:
    import websocket  # Debian's python3-websocket, for Firefox's WebDriver BiDi
except ImportError:
    websocket = None

# The folders that hold every release's tape image.
EVERY_TAPE_IN = ("tapes", "folder")
TWICE = ("Two of the chosen files are named \u2068KESTAL.TAP\u2069, and a folder holds only one file of a name: choose "
         "only one of them. Nothing was converted.")
LEFT_OUT = (r"\u2068KESTAL\.TAP\u2069 could not be read \(it was changed or removed since it was chosen\), so it was "
            r"left out of the folder: choose it again to convert it\.")
LEFT_OUT_NEAR = (r"\u2068kestal\.tap\u2069 could not be read \(it was changed or removed since it was chosen\), so it "
                 r"was left out of the folder: choose it again to convert it\.")
REVERSING = "\u202ereversed.txt"
# How the page shows it: what turns text around, or shows nothing, written out.
REVERSING_SHOWN = "<U+202E>reversed.txt"
HIDING = "\u2066KESTAL.TAP"
HIDING_SHOWN = "<U+2066>KESTAL.TAP"
# A name that looks like a tape image's but for the space that ends it.
SPACED = "KESTAL.TAP "
SPACED_SHOWN = "KESTAL.TAP<U+0020>"
# A folder dropped with more entries than a browser gives in one batch (100).
MANY = 150
# A name of 216 letters with nowhere to break it: the page must still fit a phone's width.
LONG = "a_very_long_name_" * 12 + ".txt"
WAIT_SECONDS = 30
PHONE = (390, 844)

# Set up before the page's scripts where the browser can: every refusal of the policy, every error
# and rejection nobody handled, the blob URLs alive, and the reads of files, which the test may hold
# back and let go.
WATCH = """
window.kestal_watch = { refused: [], errors: [], urls: [], reading: 0, hold: false, held: [] };
document.addEventListener("securitypolicyviolation",
                          event => kestal_watch.refused.push(event.violatedDirective + " " + event.blockedURI));
window.addEventListener("error", event => kestal_watch.errors.push(String(event.message)));
window.addEventListener("unhandledrejection", event => kestal_watch.errors.push(String(event.reason)));
const read = FileReader.prototype.readAsArrayBuffer;
FileReader.prototype.readAsArrayBuffer = function (blob) {
  kestal_watch.reading += 1;
  this.addEventListener("loadend", () => { kestal_watch.reading -= 1; });
  const start = () => read.call(this, blob);
  if (kestal_watch.hold) { kestal_watch.held.push(start); } else { start(); }
};
const create = URL.createObjectURL, revoke = URL.revokeObjectURL;
URL.createObjectURL = blob => { const url = create(blob); kestal_watch.urls.push(url); return url; };
URL.revokeObjectURL = url => { kestal_watch.urls = kestal_watch.urls.filter(alive => alive !== url); revoke(url); };
"""
# What Safari 12, Chrome 70 or Firefox 68 lack, WebAssembly among it, gone before the page's
# scripts run.
REMOVE_NEWER_APIS = """
for (const [owner, names] of [
    [window, ["WebAssembly", "structuredClone", "queueMicrotask", "globalThis", "AbortController", "ResizeObserver",
              "BigInt", "AggregateError", "WeakRef", "FinalizationRegistry"]],
    [Object, ["fromEntries"]], [Promise, ["allSettled", "any"]],
    [Blob.prototype, ["arrayBuffer", "text", "stream"]],
    [Element.prototype, ["replaceChildren", "toggleAttribute"]], [Array.prototype, ["at", "findLast", "findLastIndex"]],
    [String.prototype, ["matchAll", "replaceAll", "at"]], [Event.prototype, ["composedPath"]]]) {
  for (const name of names) {
    delete owner[name];
    if (name in owner) { throw new Error(name + " could not be removed"); }
  }
}
"""
# What the driver itself needs in the page, and the page may not: chromedriver's scripts use
# Object.hasOwn, Firefox's BiDi runs its own apart, where it is removed too.
REMOVE_NEWER_APIS_FOR_BIDI = """
delete Object.hasOwn;
if ("hasOwn" in Object) { throw new Error("hasOwn could not be removed"); }
"""
# Everything the page shows of a run, each part null or empty where it is hidden, and each name
# the page isolates (in a <bdi>) between U+2068 and U+2069.
DISPLAY = """
const node = id => document.getElementById(id);
const marked = element => {
  const copy = element.cloneNode(true);
  copy.querySelectorAll("bdi").forEach(name => { name.textContent = "\u2068" + name.textContent + "\u2069"; });
  return copy.textContent;
};
const text = id => (node(id).hidden ? null : marked(node(id)));
const lines = id => (node(id).hidden ? [] : Array.from(node(id).children, marked));
return JSON.stringify({ result: !node("result").hidden, state: text("state"), notes: lines("notes"),
                        console: text("console"), saves: lines("saves"), hints: lines("hints"),
                        before: text("before"), listing: lines("listing") });
"""
# How many files each control shows as chosen.
CHOSEN = ("return JSON.stringify([document.getElementById('tapes').files.length, "
          "document.getElementById('folder').files.length])")
START = ("return JSON.stringify([document.getElementById('needs').hidden, document.getElementById('controls').hidden, "
         "document.getElementById('result').hidden])")
# Whether the page fits a phone's 390 px wide screen, with no sideways scrolling; whether every
# control and link can be reached by keyboard, is named by its text and is at least 24 px square;
# and whether the messages stand in a live region, which a screen reader announces.
FITS = "return JSON.stringify([window.innerWidth, document.documentElement.scrollWidth])"
# MiniBrowser's window is never narrower than its toolbar: there the page is laid out 390 px wide.
FITS_NARROWED = ("document.body.style.width = '390px'; return JSON.stringify("
                 "[390, Math.max(document.body.scrollWidth, document.getElementById('result').scrollWidth)])")
CONTROLS = """
return JSON.stringify(Array.from(document.querySelectorAll("input, a, button, select, textarea"), control => {
  const box = control.getBoundingClientRect();
  return [control.tabIndex, ((control.labels && control.labels[0]) || control).textContent.trim(),
          Math.min(box.width, box.height)];
}));
"""
ANNOUNCED = ("return JSON.stringify(['console', 'saves', 'hints'].map(id => { "
             "const region = document.getElementById(id).closest('[aria-live]'); "
             "return region && [region.getAttribute('role'), region.getAttribute('aria-live')]; }))")
FOCUSED = "return document.activeElement.textContent"
FOCUSED_ID = "return document.activeElement.id"
# The line that says what to choose.
CHOICE_LINE = "return document.querySelector('#drop p').textContent"
# A browser that cannot choose a folder, as on phones, takes the folder control for one of files.
NO_FOLDER_CHOICE = "document.getElementById('folder').removeAttribute('webkitdirectory')"
FOLDER_CHOICE = "document.getElementById('folder').setAttribute('webkitdirectory', '')"
LINKS = "return JSON.stringify(Array.from(document.querySelectorAll('#saves a'), link => link.href).sort())"
URLS = "return JSON.stringify(kestal_watch.urls.slice().sort())"
# The control opened as a user opens it, which empties it, before the files are set.
OPEN_CONTROL = "document.getElementById('{0}').dispatchEvent(new MouseEvent('click', {{ cancelable: true }}))"
CLICK_BUTTON = ("const button = Array.from(document.querySelectorAll('#hints button')).find(button => "
                "button.textContent === {0}); button.click(); return true")
# A drop as a file manager makes one, and one of text alone.
DROP_FILE = ("const transfer = new DataTransfer(); "
             f"transfer.items.add(new File([new Uint8Array({V10.size})], '{V10.tape}')); "
             "document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }))")
# A folder dropped as Firefox and WebKit give it, with entries and no handle: the files chosen last
# through the control of files, MANY small ones and a subfolder, read in batches of 100.
DROP_FOLDER = f"""
const file_entry = file => ({{ isFile: true, isDirectory: false, name: file.name,
                               file: (done, failed) => done(file) }});
const held = Array.from(document.getElementById("tapes").files, file_entry);
for (let index = 0; index < {MANY}; index += 1) {{
  held.push(file_entry(new File(["x"], "small_" + String(index).padStart(3, "0"))));
}}
held.push({{ isFile: false, isDirectory: true, name: "old" }});
const folder = {{ isFile: false, isDirectory: true, name: "tapes", createReader: () => {{
  let at = 0;
  return {{ readEntries: done => setTimeout(() => {{ done(held.slice(at, at + 100)); at += 100; }}, 0) }};
}} }};
const transfer = {{ types: ["Files"], files: [],
                    items: [{{ kind: "file", webkitGetAsEntry: () => folder, getAsFile: () => null }}] }};
const event = new Event("drop", {{ bubbles: true, cancelable: true }});
Object.defineProperty(event, "dataTransfer", {{ value: transfer }});
document.body.dispatchEvent(event);
"""
DROP_TEXT = (f"const transfer = new DataTransfer(); transfer.setData('text/plain', '{V10.tape}'); "
             "const event = new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }); "
             "document.body.dispatchEvent(event); return event.defaultPrevented")
# A request of the test's own, in the page: the policy must refuse it, and the server never see it.
PROBE = ("fetch('{0}/probe-fetch').catch(() => null); new Image().src = '{0}/probe-image.png'; "
         "const frame = document.createElement('iframe'); frame.src = '{0}/probe-frame'; document.body.append(frame)")
PROBE_REFUSED = "return JSON.stringify(kestal_watch.refused.map(refusal => refusal.split(' ')[0]).sort())"
# Under forced colours, whether the console keeps an edge; in each scheme, each text's contrast
# with the background it stands on, where it is below 4.5:1.
EDGE = "const style = getComputedStyle(document.getElementById('console')); return style.borderTopStyle + ' ' + style.borderTopWidth"
CONTRAST = """
const channels = colour => colour.match(/[\\d.]+/g).map(Number);
const luminance = ([r, g, b]) => [r, g, b].map(value => {
  const share = value / 255;
  return share <= 0.03928 ? share / 12.92 : Math.pow((share + 0.055) / 1.055, 2.4);
}).reduce((sum, value, index) => sum + value * [0.2126, 0.7152, 0.0722][index], 0);
const background = element => {
  for (let at = element; at !== null; at = at.parentElement) {
    const colour = channels(getComputedStyle(at).backgroundColor);
    if (colour.length < 4 || colour[3] > 0) { return colour; }
  }
  return [255, 255, 255];
};
const low = [];
for (const element of document.querySelectorAll("body *")) {
  const own = Array.from(element.childNodes).some(child => child.nodeType === 3 && child.textContent.trim() !== "");
  if (!own || element.getClientRects().length === 0) { continue; }
  const [one, two] = [luminance(channels(getComputedStyle(element).color)), luminance(background(element))];
  const ratio = (Math.max(one, two) + 0.05) / (Math.min(one, two) + 0.05);
  if (ratio < 4.5) { low.push(element.tagName + "#" + element.id + " " + ratio.toFixed(2)); }
}
return JSON.stringify(low);
"""


def skip(reason):
    print(reason, file=sys.stderr)
    sys.exit(1 if os.environ.get("KESTAL_CONVERT_TESTS_NEED_BROWSERS") else 77)


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


def isolated(name):
    """A name as DISPLAY gives one the page isolates."""
    return f"\u2068{name}\u2069"


def wait_for(what, answer):
    """answer()'s first true value, asked until WAIT_SECONDS have passed."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        value = answer()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(f"waited {WAIT_SECONDS} s for {what}")
        time.sleep(0.05)


class Selenium:
    """Chromium through chromedriver, or MiniBrowser through WebKitWebDriver."""

    def __init__(self, browser, downloads, work, scripting=True):
        try:
            from selenium import webdriver  # Debian's python3-selenium
            from selenium.webdriver.common.by import By
        except ImportError:
            skip("Selenium is missing (on Debian: apt-get install python3-selenium)")
        self.by = By
        self.chromium = browser.startswith("chromium")
        self.chooses_folders = self.chromium
        self.preloads = []
        if self.chromium:
            for program, package in (("chromium", "chromium"), ("chromedriver", "chromium-driver")):
                if shutil.which(program) is None:
                    skip(f"{program} is missing (on Debian: apt-get install {package})")
            options = webdriver.ChromeOptions()
            options.binary_location = shutil.which("chromium")
            # No connection of the browser's own, which this machine's network may refuse.
            for argument in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--disable-default-apps",
                             f"--user-data-dir={work}/profile"):
                options.add_argument(argument)
            if browser == "chromium_jitless":
                options.add_argument("--js-flags=--jitless")
            if not scripting:
                options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
            if hasattr(os, "geteuid") and os.geteuid() == 0:
                options.add_argument("--no-sandbox")  # Chromium will not start as root without it
            options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
            from selenium.webdriver.chrome.service import Service
            service = Service(executable_path=shutil.which("chromedriver"))
            self.driver = webdriver.Chrome(options=options, service=service)
            self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        else:
            minibrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
            if shutil.which("WebKitWebDriver") is None or not os.path.exists(minibrowser):
                skip("WebKitWebDriver or MiniBrowser is missing (on Debian: apt-get install webkit2gtk-driver)")
            # MiniBrowser saves a download into the user's download folder, which is the home folder
            # where none is set up.
            os.environ["HOME"] = downloads
            os.environ.pop("XDG_CONFIG_HOME", None)
            options = webdriver.WebKitGTKOptions()
            options.binary_location = minibrowser
            options.add_argument("--automation")
            self.driver = webdriver.WebKitGTK(executable_path=shutil.which("WebKitWebDriver"), options=options)

    def preload(self, text):
        """Runs text before the scripts of every page opened after; where the browser cannot,
        right after the page has loaded."""
        if self.chromium:
            # In a function of its own, so that its names stay out of the page's.
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": f"(() => {{ {text} }})()"})
        else:
            self.preloads.append(text)

    def open(self, url):
        if self.chromium:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": PHONE[0], "height": PHONE[1], "deviceScaleFactor": 1, "mobile": True})
        else:
            self.driver.set_window_size(*PHONE)
        self.driver.get(url)
        for text in self.preloads:
            self.driver.execute_script(text)

    def script(self, text):
        return self.driver.execute_script(text)

    def choose(self, control, paths):
        if self.chromium and any(path != path.strip() for path in paths):
            # chromedriver trims each path it is given: these go through the DevTools protocol.
            root = self.driver.execute_cdp_cmd("DOM.getDocument", {})["root"]["nodeId"]
            node = self.driver.execute_cdp_cmd("DOM.querySelector", {"nodeId": root, "selector": f"#{control}"})
            self.driver.execute_cdp_cmd("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": paths})
            return
        self.driver.find_element(self.by.ID, control).send_keys("\n".join(paths))

    def save(self, name):
        self.driver.find_element(self.by.LINK_TEXT, f"Save {name}").click()

    def errors_logged(self):
        """The errors the browser logged since last asked, where it tells."""
        if not self.chromium:
            return []
        return [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def drop(self, path):
        """Drops the file at path onto the page as the browser's own drag and drop does, where
        the test can drive it; False where it cannot."""
        if not self.chromium:
            return False
        for kind in ("dragEnter", "dragOver", "drop"):
            self.driver.execute_cdp_cmd("Input.dispatchDragEvent", {
                "type": kind, "x": 100, "y": 100, "data": {"items": [], "files": [path], "dragOperationsMask": 1}})
        return True

    def emulate(self, features):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": features})

    def url(self):
        return self.driver.current_url

    def close(self):
        self.driver.quit()


class Firefox:
    """Firefox ESR over its own WebDriver BiDi, with no driver between; WebAssembly and its JITs
    turned off."""

    def __init__(self, downloads, work):
        program = shutil.which("firefox-esr") or shutil.which("firefox")
        if program is None:
            skip("Firefox is missing (on Debian: apt-get install firefox-esr)")
        if websocket is None:
            skip("python3-websocket is missing (on Debian: apt-get install python3-websocket)")
        profile = os.path.join(work, "profile")
        os.mkdir(profile)
        preferences = {"browser.download.dir": downloads, "browser.download.folderList": 2,
                       "browser.download.useDownloadDir": True,
                       "browser.download.always_ask_before_handling_new_types": False,
                       "browser.download.start_downloads_in_tmp_dir": False,
                       "browser.download.alwaysOpenPanel": False,
                       "javascript.options.wasm": False, "javascript.options.baselinejit": False,
                       "javascript.options.ion": False, "javascript.options.native_regexp": False}
        with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as user:
            for name, value in preferences.items():
                user.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        self.process = subprocess.Popen([program, "--headless", "--no-remote", "--profile", profile,
                                         f"--remote-debugging-port={port}"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(work, "firefox.log"), "wb"))
        wait_for("Firefox's WebDriver BiDi", functools.partial(self.connect, port))
        self.next_id = 0
        self.logged = []
        self.chooses_folders = False
        self.command("session.new", {"capabilities": {}})
        self.command("session.subscribe", {"events": ["log.entryAdded"]})
        self.context = self.command("browsingContext.getTree", {})["contexts"][0]["context"]

    def connect(self, port):
        try:
            self.connection = websocket.create_connection(f"ws://127.0.0.1:{port}/session", suppress_origin=True)
            return True
        except (OSError, websocket.WebSocketException):
            return False

    def command(self, method, params):
        self.next_id += 1
        self.connection.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.connection.recv())
            if message.get("method") == "log.entryAdded" and message["params"].get("level") == "error":
                self.logged.append(message["params"].get("text"))
            if message.get("id") == self.next_id:
                if message.get("type") == "error":
                    fail(f"Firefox answered {method} with {message['error']}: {message.get('message')}")
                return message["result"]

    def evaluate(self, expression):
        result = self.command("script.evaluate", {"expression": expression, "target": {"context": self.context},
                                                  "awaitPromise": False, "resultOwnership": "root"})
        if result["type"] == "exception":
            fail(f"the page's script failed: {result['exceptionDetails']['text']}")
        return result["result"]

    def preload(self, text):
        self.command("script.addPreloadScript", {"functionDeclaration": f"() => {{ {text} }}"})

    def open(self, url):
        self.command("browsingContext.setViewport", {"context": self.context,
                                                     "viewport": {"width": PHONE[0], "height": PHONE[1]}})
        self.command("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def script(self, text):
        # A script for Selenium returns its value; here it is an expression.
        return self.evaluate(f"(() => {{ {text} }})()").get("value")

    def choose(self, control, paths):
        element = self.evaluate(f"document.getElementById('{control}')")
        self.command("input.setFiles", {"context": self.context, "element": {"sharedId": element["sharedId"]},
                                        "files": paths})

    def save(self, name):
        self.evaluate(f"Array.from(document.querySelectorAll('#saves a')).find(link => "
                      f"link.textContent === 'Save {name}').click()")

    def errors_logged(self):
        self.command("session.status", {})
        logged, self.logged = self.logged, []
        return logged

    def drop(self, path):
        return False

    def close(self):
        self.connection.close()
        self.process.terminate()
        self.process.wait()


class StaticServer(http.server.SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, format, *args):
        StaticServer.requests.append(self.requestline)


def saved(downloads, name, length):
    """The path of the download name, once it is whole."""
    path = os.path.join(downloads, name)
    return os.path.exists(path) and os.path.getsize(path) == length and path


class Page:
    """The page in one browser, used as a user does, with the tape images of the test."""

    def __init__(self, driver, browser, work, origin, files, url):
        self.driver, self.browser, self.work, self.origin, self.files = driver, browser, work, origin, files
        self.url = url

    def fail(self, what):
        fail(f"from {self.origin}, {self.browser} {what}")

    def expect_focus(self, text):
        """Fails unless the focus is on the element whose text is text."""
        if self.driver.script(FOCUSED) != text:
            self.fail(f"left the focus on {self.driver.script(FOCUSED)!r}, not on {text!r}")

    def display(self):
        return json.loads(self.driver.script(DISPLAY))

    def expect(self, step, console=None, saves=(), hints=(), listing=(), state=None, notes=(), chosen_folder=False):
        """Waits for the display a run gives, with nothing else shown; notes are patterns. Names are
        given as the page shows them."""
        unseen = (" A chosen folder shows this page none of its empty subfolders, which the tool would find there too."
                  if chosen_folder else "")
        expected = {"result": True, "state": state, "console": console, "saves": [f"Save {name}" for name in saves],
                    "hints": [f"{isolated(name)} is not read under that name: the tool reads only a file named {tape}. "
                              f"Use {isolated(name)} as {tape}" for name, tape in hints],
                    "before": None if console is None else
                    ("The folder held, before the run:" if listing else
                     "The folder was empty before the run.") + unseen,
                    "listing": [isolated(name) + (" (folder)" if size is None else " (1 byte)" if size == 1 else
                                                  f" ({size} bytes)")
                                for name, size in listing]}
        shown = {}

        def matches():
            shown.update(self.display())
            notes_shown = shown.pop("notes")
            if len(notes_shown) != len(notes) or not all(re.fullmatch(pattern, note)
                                                          for pattern, note in zip(notes, notes_shown)):
                return False
            return shown == expected

        deadline = time.monotonic() + WAIT_SECONDS
        while not matches():
            if time.monotonic() > deadline:
                fail(f"from {self.origin}, {self.browser} at {step} showed\n  {self.display()}\nnot\n  {expected} "
                     f"with notes {list(notes)}{release_count_note(self.display()['console'])}")
            time.sleep(0.05)

    def choose(self, control, *paths):
        self.driver.script(OPEN_CONTROL.format(control))
        self.driver.choose(control, [os.path.join(self.work, path) for path in paths])

    def click(self, text):
        self.driver.script(CLICK_BUTTON.format(json.dumps(text)))

    def save(self, image, source):
        """Saves image through its link and compares it with the payload of the tape image source."""
        downloads = os.path.join(self.work, "downloads")
        release = release_of_image(image)
        if os.path.exists(os.path.join(downloads, image)):
            os.remove(os.path.join(downloads, image))
        self.driver.save(image)
        with open(wait_for(f"{image} to be saved", lambda: saved(downloads, image, release.length)), "rb") as file:
            if file.read() != self.files[source][release.offset:release.offset + release.length]:
                fail(f"from {self.origin}, {self.browser} saved a {image} that is not the payload of {source}")

    def hold_reads(self, hold):
        self.driver.script(f"kestal_watch.hold = {json.dumps(hold)}")

    def held_reads(self, count):
        wait_for(f"{count} reads held", lambda: self.driver.script("return kestal_watch.held.length") == count)

    def let_reads_go(self):
        self.driver.script("kestal_watch.held.splice(0).forEach(start => start())")
        wait_for("every read to end", lambda: self.driver.script("return kestal_watch.reading") == 0)


def check_layout(driver, browser, origin, controls_shown):
    width, scrolled = json.loads(driver.script(FITS))
    if browser == "webkit" and width > PHONE[0]:
        width, scrolled = json.loads(driver.script(FITS_NARROWED))
    if width != PHONE[0] or scrolled > width:
        fail(f"from {origin}, {browser} {width} px wide scrolls sideways to {scrolled} px")
    controls = json.loads(driver.script(CONTROLS))
    if len(controls) != controls_shown or any(index < 0 or not name or size < 24 for index, name, size in controls):
        fail(f"from {origin}, {browser} shows controls out of keyboard reach, unnamed or under 24 px: {controls}")
    if json.loads(driver.script(ANNOUNCED)) != [["status", "polite"]] * 3:
        fail(f"from {origin}, {browser} shows the messages, links or buttons outside a polite status region: "
             f"{driver.script(ANNOUNCED)}")


def listed(*releases):
    """The listing of these releases' tape images, each at its size, in the page's order."""
    return sorted((release.tape, release.size) for release in releases)


EVERY_TAPE = listed(*RELEASES)
EVERY_IMAGE = [release.image for release in RELEASES]
EVERY_BUILT = standard_error((), "built")


def every_tape_chosen(page):
    # A plain choice leaves the focus where it was, on its control.
    page.driver.script("document.getElementById('tapes').focus()")
    page.choose("tapes", *(f"tapes/{release.tape}" for release in RELEASES))
    page.expect("every tape image", EVERY_BUILT, EVERY_IMAGE, listing=EVERY_TAPE)
    if page.driver.script(FOCUSED_ID) != "tapes":
        page.fail(f"moved the focus from the control that chose to {page.driver.script(FOCUSED_ID)!r}")
    # The two controls to choose, and a link to save each payload image.
    check_layout(page.driver, page.browser, page.origin, 2 + len(RELEASES))
    for release in RELEASES:
        page.save(release.image, f"tapes/{release.tape}")
    return "every payload image saved exactly, on a phone's width, every control named, in keyboard reach and " \
        "24 px square or more"


def folder_chosen(page):
    # Only chromedriver chooses a folder as a user does; Firefox's BiDi refuses one, and
    # WebKitWebDriver hands the folder over as a file.
    if not page.driver.chooses_folders:
        return "no folder chosen, which its driver cannot do"
    # Its reads held back: it reads its two files, not its subfolder.
    page.hold_reads(True)
    page.choose("folder", "folder")
    page.held_reads(len(RELEASES))
    page.expect("a folder chosen whole while it reads", state=f"Reading {len(RELEASES)} files…")
    page.hold_reads(False)
    page.let_reads_go()
    page.expect("a folder chosen whole", EVERY_BUILT, EVERY_IMAGE, listing=EVERY_TAPE + [("old", None)],
                chosen_folder=True)
    page.save(V10.image, f"folder/{V10.tape}")
    if json.loads(page.driver.script(CHOSEN))[0] != 0:
        page.fail("still shows the files chosen before the folder")
    return "a folder chosen whole converted, counted by its files"


def files_through_the_folder_control(page):
    # As on a phone, whose browser chooses no folder: the control chooses files, of which nothing
    # is said as of a folder.
    page.driver.script(NO_FOLDER_CHOICE)
    page.choose("folder", *(f"tapes/{release.tape}" for release in RELEASES))
    page.expect("every tape image chosen through the folder control", EVERY_BUILT, EVERY_IMAGE, listing=EVERY_TAPE)
    page.driver.script(FOLDER_CHOICE)
    return "every tape image chosen through “Choose a folder” where no folder can be chosen"


def large_tape_chosen(page):
    started = time.monotonic()
    page.choose("tapes", f"large/{V10.tape}", f"tapes/{V12.tape}")
    page.expect("a 4 GiB tape image", standard_error(((V10, "wrong_length"), (V12, "built"))), [V12.image],
                listing=[(V10.tape, (4 << 30) + V10.size), (V12.tape, V12.size)])
    took = time.monotonic() - started
    if json.loads(page.driver.script(CHOSEN)) != [2, 0]:
        page.fail(f"shows as chosen {page.driver.script(CHOSEN)} files, not the two chosen last")
    return f"a 4 GiB + {V10.size} byte tape image refused in {took:.2f} s"


def one_name_twice(page):
    page.choose("tapes", f"tapes/{V10.tape}", f"large/{V10.tape}")
    page.expect("two files of one name", state=TWICE)
    return "two files of one name refused, nothing stale shown"


def near_misses_used(page):
    # Beside them a name that would turn the words after it around, were it not isolated, and one
    # that would look like a tape image's, were its invisible first letter not written out.
    page.choose("tapes", "near/kestal.tap", "near/KESTAL12 (1).TAP", f"near/{REVERSING}", f"near/{LONG}",
                f"near/{HIDING}")
    page.expect("near misses", standard_error(),
                hints=[("kestal.tap", "KESTAL.TAP"), ("KESTAL12 (1).TAP", "KESTAL12.TAP")],
                listing=[("KESTAL12 (1).TAP", V12.size), (LONG, 3), ("kestal.tap", V10.size), (REVERSING_SHOWN, 3),
                         (HIDING_SHOWN, 3)])
    check_layout(page.driver, page.browser, page.origin, 4)
    # The second button first: each renames its own file. The focus then moves to the first link to
    # save, not back to the top of the page.
    page.click("Use KESTAL12 (1).TAP as KESTAL12.TAP")
    page.expect("the second near miss used", standard_error(((V12, "built"),)), [V12.image],
                hints=[("kestal.tap", "KESTAL.TAP")],
                listing=[("KESTAL12.TAP", V12.size), (LONG, 3), ("kestal.tap", V10.size), (REVERSING_SHOWN, 3),
                         (HIDING_SHOWN, 3)])
    page.expect_focus(f"Save {V12.image}")
    page.click("Use kestal.tap as KESTAL.TAP")
    page.expect("both near misses used", standard_error(((V10, "built"), (V12, "built"))), [V10.image, V12.image],
                listing=listed(V10, V12) + [(LONG, 3), (REVERSING_SHOWN, 3), (HIDING_SHOWN, 3)])
    page.expect_focus(f"Save {V10.image}")
    page.save(V12.image, "near/KESTAL12 (1).TAP")
    return "two near misses converted by their buttons, the focus on each new link"


def name_with_a_trailing_space(page):
    page.choose("tapes", f"near/{SPACED}")
    page.expect("a name with a trailing space", standard_error(), hints=[(SPACED_SHOWN, V10.tape)],
                listing=[(SPACED_SHOWN, V10.size)])
    page.click(f"Use {SPACED_SHOWN} as {V10.tape}")
    page.expect("a name with a trailing space used", standard_error(((V10, "built"),)), [V10.image],
                listing=listed(V10))
    return "a name with a trailing space shown with it written out, and converted by its button"


def near_misses_offered_nothing(page):
    # A near miss at the other release's size is offered no name; one removed before it was read is
    # offered no button, and named as it was chosen.
    page.choose("tapes", "other_size/KESTAL-12.TAP")
    page.expect("a near miss at the other release's size", standard_error(), listing=[("KESTAL-12.TAP", V12.size)])
    shutil.copy(os.path.join(page.work, "near/kestal.tap"), os.path.join(page.work, "vanish/kestal.tap"))
    page.hold_reads(True)
    page.choose("tapes", "vanish/kestal.tap")
    page.held_reads(1)
    os.remove(os.path.join(page.work, "vanish/kestal.tap"))
    page.hold_reads(False)
    page.let_reads_go()
    page.expect("a near miss removed before it was read", standard_error(), notes=[LEFT_OUT_NEAR])
    return "a near miss at the other size offered nothing, a removed one no button"


def slow_choice_overtaken(page):
    # A slow choice, its reads held back, overtaken by a quick one; then its reads let go.
    page.hold_reads(True)
    page.choose("tapes", f"tapes/{V10.tape}", f"tapes/{V12.tape}")
    page.held_reads(2)
    page.expect("a slow choice while it reads", state="Reading 2 files…")
    page.hold_reads(False)
    page.choose("tapes", f"other/{V12.tape}")
    quick = {"console": standard_error(((V12, "built"),)), "saves": [V12.image], "listing": listed(V12)}
    page.expect("a quick choice after a slow one", **quick)
    page.let_reads_go()
    time.sleep(1)
    page.expect("a quick choice after the slow one has read", **quick)
    if page.driver.script(URLS) != page.driver.script(LINKS):
        page.fail(f"keeps blob URLs {page.driver.script(URLS)} alive beside its links {page.driver.script(LINKS)}")
    page.save(V12.image, f"other/{V12.tape}")
    return "a slow choice overtaken by a quick one, which alone shows and links"


def tape_removed(page):
    # A tape image removed after it was chosen, before it is read.
    shutil.copy(os.path.join(page.work, "tapes", V10.tape), os.path.join(page.work, "vanish", V10.tape))
    page.hold_reads(True)
    page.choose("tapes", f"vanish/{V10.tape}", f"tapes/{V12.tape}")
    page.held_reads(2)
    os.remove(os.path.join(page.work, "vanish", V10.tape))
    page.hold_reads(False)
    page.let_reads_go()
    page.expect("a tape image removed after it was chosen", standard_error(((V12, "built"),)), [V12.image],
                listing=listed(V12), notes=[LEFT_OUT])
    return "a removed tape image named, the other converted"


def tape_changed(page):
    # A tape image rewritten in place, at its size, after it was chosen and before it is read.
    changed = os.path.join(page.work, "vanish", V10.tape)
    shutil.copy(os.path.join(page.work, "tapes", V10.tape), changed)
    page.hold_reads(True)
    page.choose("tapes", f"vanish/{V10.tape}", f"tapes/{V12.tape}")
    page.held_reads(2)
    with open(changed, "ab") as tape:
        tape.write(bytes(10))
    later = os.stat(changed).st_mtime + 10
    os.utime(changed, (later, later))
    page.hold_reads(False)
    page.let_reads_go()
    page.expect("a tape image changed after it was chosen", standard_error(((V12, "built"),)), [V12.image],
                listing=listed(V12), notes=[LEFT_OUT])
    os.remove(changed)
    return "a tape image changed since it was chosen named, the other converted"


def drops(page):
    driver = page.driver
    before = page.display()
    if not driver.script(DROP_TEXT) or page.display() != before:
        page.fail("took a drop of text alone, or let the browser take it")
    if driver.drop(os.path.join(page.work, "other", V12.tape)):
        page.expect("a tape image dropped through the browser", standard_error(((V12, "built"),)), [V12.image],
                    listing=listed(V12))
        if driver.url() != page.url:
            page.fail(f"opened {driver.url()} where the tape image was dropped")
        # From file:// too, where Chromium reads no entry of a dropped folder.
        driver.drop(os.path.join(page.work, "folder"))
        page.expect("a folder dropped through the browser", EVERY_BUILT, EVERY_IMAGE,
                    listing=EVERY_TAPE + [("old", None)])
        page.save(V12.image, f"folder/{V12.tape}")
        driver.drop(os.path.join(page.work, "many"))
    else:
        driver.script(DROP_FILE)
        page.expect("a tape image dropped", standard_error(((V10, "built"),)), [V10.image], listing=listed(V10))
        # The folder as these browsers give it: its entries, and no handle.
        page.choose("tapes", *(f"tapes/{release.tape}" for release in RELEASES))
        page.expect("every tape image, to drop", EVERY_BUILT, EVERY_IMAGE, listing=EVERY_TAPE)
        driver.script(DROP_FOLDER)
    # More entries than one batch holds: every batch is read.
    page.expect(f"a folder of {MANY} small files, a subfolder and every tape image dropped", EVERY_BUILT, EVERY_IMAGE,
                listing=EVERY_TAPE + [("old", None)] + [(f"small_{index:03}", 1) for index in range(MANY)])
    if json.loads(driver.script(CHOSEN)) != [0, 0]:
        page.fail(f"still shows files chosen before the drop: {driver.script(CHOSEN)}")
    return "a drop of text ignored, a dropped tape image and folder converted"


# The steps of a user, in order. Each starts from a display that a choice or drop of its own then
# replaces, with no read held back, and says in a few words what it showed.
STEPS = (every_tape_chosen, folder_chosen, files_through_the_folder_control, large_tape_chosen, one_name_twice,
         near_misses_used, name_with_a_trailing_space, near_misses_offered_nothing, slow_choice_overtaken, tape_removed,
         tape_changed, drops)


def check_requests(page, server_url):
    """Nothing was requested, refused or logged since the page loaded, and the policy refuses a
    request the test makes in the page."""
    driver = page.driver
    watched = json.loads(driver.script("return JSON.stringify([performance.getEntriesByType('resource')"
                                       ".map(entry => entry.name), kestal_watch.refused, kestal_watch.errors])"))
    logged = driver.errors_logged()
    if any(watched) or logged:
        page.fail(f"loaded {watched[0]}, was refused {watched[1]}, failed with {watched[2]} and logged {logged}")
    driver.script(PROBE.format(server_url))
    refused = wait_for("the policy to refuse the test's requests",
                       lambda: len(json.loads(driver.script(PROBE_REFUSED))) >= 3 and driver.script(PROBE_REFUSED))
    if json.loads(refused) != ["connect-src", "frame-src", "img-src"]:
        page.fail(f"had its policy refuse {refused}, not a fetch, an image and a frame")
    # The refusals of the probe are logged too: the next origin starts from none.
    driver.errors_logged()


def check_schemes(driver, browser):
    """In Chromium: every text's contrast in the light and the dark scheme, and the console's edge
    under forced colours."""
    for scheme in ("light", "dark"):
        driver.emulate([{"name": "prefers-color-scheme", "value": scheme}])
        low = json.loads(driver.script(CONTRAST))
        if low:
            fail(f"{browser} in the {scheme} scheme shows text below 4.5:1 against its background: {low}")
    driver.emulate([{"name": "forced-colors", "value": "active"}])
    if driver.script(EDGE).split()[0] in ("none", "hidden") or driver.script(EDGE).endswith(" 0px"):
        fail(f"{browser} under forced colours shows the console without an edge: {driver.script(EDGE)}")
    driver.emulate([])
    print(f"{browser}: every text at 4.5:1 or more in the light and the dark scheme; the console keeps its edge "
          "under forced colours")


def check_origin(driver, browser, work, origin, url, files, server_url):
    page = Page(driver, browser, work, origin, files, url)
    driver.open(url)
    if json.loads(driver.script(START)) != [True, False, True]:
        page.fail("did not start the page as it should: the line naming the browsers it needs hidden, the controls "
                  "shown, nothing else")
    choice_line = driver.script(CHOICE_LINE)
    if not all(release.tape in choice_line for release in RELEASES):
        page.fail(f"says to choose {choice_line!r}, which lacks a tape image")
    shown = [step(page) for step in STEPS]
    check_requests(page, server_url)
    if browser.startswith("chromium") and origin == "file://":
        check_schemes(driver, browser)
    print(f"{browser}, from {origin}: nothing shown before the first choice; {'; '.join(shown)}; nothing requested, "
          "refused or logged, and the policy refuses a request made in the page")


def check_refused_start(site, page_name, downloads, work):
    """Chromium where the page cannot run: without an API it needs (FileReader, TextDecoder), and
    with one byte of its own script changed, which its policy then refuses. The page must keep its
    line that this browser cannot run it, saying that the copy may be damaged, and show no control."""
    with open(os.path.join(site, page_name), encoding="utf-8") as original:
        page = original.read()
    mark = "// The page's own script"
    if page.count(mark) != 1:
        fail(f"the page no longer holds {mark!r} once, where its test damages it")
    damaged = os.path.join(site, "damaged.html")
    with open(damaged, "w", encoding="utf-8") as copy:
        copy.write(page.replace(mark, mark[:-1] + "T"))
    rows = [(f"without {api}", f"delete window.{api};", os.path.join(site, page_name))
            for api in ("FileReader", "TextDecoder")]
    rows.append(("with a damaged script", "", damaged))
    for row, preload, path in rows:
        driver = Selenium("chromium", downloads, os.path.join(work, "refused_start"))
        try:
            if preload:
                driver.preload(preload)
            driver.open(pathlib.Path(path).as_uri())
            started = json.loads(driver.script(START))
            needs = driver.script("return document.getElementById('needs').textContent")
        finally:
            driver.close()
            shutil.rmtree(os.path.join(work, "refused_start"), ignore_errors=True)
        if started != [False, True, True] or "this browser cannot run it, or this copy" not in " ".join(needs.split()):
            fail(f"chromium {row} shows the line that it cannot run the page {not started[0]}, the controls "
                 f"{not started[1]}, saying {needs!r}")
        print(f"chromium {row}: the page says that this browser cannot run it, or that the copy is damaged, and shows "
              "no control")
    os.remove(damaged)


def check_without_javascript(page_url, downloads, work):
    """Chromium with JavaScript off: the page says it needs it, and nothing else, and shows no control."""
    driver = Selenium("chromium", downloads, os.path.join(work, "no_javascript"), scripting=False)
    try:
        driver.open(page_url)
        texts = [element.text for element in driver.driver.find_elements(driver.by.CSS_SELECTOR, "p.warning")
                 if element.is_displayed()]
        controls = [element for element in driver.driver.find_elements(driver.by.CSS_SELECTOR, "input")
                    if element.is_displayed()]
    finally:
        driver.close()
    if len(texts) != 1 or not texts[0].startswith("This page needs JavaScript") or controls:
        fail(f"Chromium with JavaScript off shows {texts} and {len(controls)} controls")
    print("chromium with JavaScript off: the page says it needs JavaScript, that alone, and shows no control")


def end_with_this_process():
    """In a child before it runs its program: the child ends when this process does, however it
    ends (PR_SET_PDEATHSIG), so that no display server outlives a test that was killed."""
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)


def start_display(work):
    """Xvfb on a display it finds free, as DISPLAY; it ends with this process."""
    if shutil.which("Xvfb") is None:
        skip("there is no display, and Xvfb is missing (on Debian: apt-get install xvfb)")
    number, told = os.pipe()
    with open(os.path.join(work, "xvfb.log"), "wb") as log:
        server = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(told,),
                                  preexec_fn=end_with_this_process)
    os.close(told)
    with os.fdopen(number) as said:
        display = said.readline().strip()
    if not display:
        fail(f"Xvfb started no display: {os.path.join(work, 'xvfb.log')} says why")
    os.environ["DISPLAY"] = f":{display}"
    return server


def main():
    # Ended by ctest or a user, the test still closes its browser, driver and server.
    for ending in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(ending, lambda number, frame: sys.exit(128 + number))
    browser, page, scratch = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
    # The browser, its driver and a display server end with the test's world, however it ends; its
    # /tmp, where Chromium keeps a socket whose path must be short, is the test's own.
    if not os.environ.get("KESTAL_CONVERT_TESTS_OWN_WORLD"):
        skip(os.environ.get("KESTAL_CONVERT_TESTS_NO_WORLD", "not run in a world of its own (tests/own_world.sh)"))
    os.makedirs(scratch, exist_ok=True)
    work = tempfile.mkdtemp(prefix=f"{browser}_", dir=scratch)
    display = None
    if browser == "webkit" and not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        # MiniBrowser needs a display even where it shows nothing to anyone.
        display = start_display(work)
    try:
        check_browser(browser, page, work)
    finally:
        if display is not None:
            display.terminate()
            display.wait()
    shutil.rmtree(work, ignore_errors=True)


def check_browser(browser, page, work):
    folders = ("tapes", "large", "near", "other", "other_size", "vanish", "folder/old", "many/old", "site", "downloads")
    for folder in folders:
        os.makedirs(os.path.join(work, folder))
    files = {}
    every_tape = [(f"{folder}/{release.tape}", release.size) for folder in EVERY_TAPE_IN + ("many",)
                  for release in RELEASES] + [(f"many/small_{index:03}", 1) for index in range(MANY)]
    for path, size in every_tape + [
            ("near/kestal.tap", V10.size), ("near/KESTAL12 (1).TAP", V12.size), (f"other/{V12.tape}", V12.size),
            (f"near/{SPACED}", V10.size),
            (f"folder/old/{V10.tape}", V10.size), (f"near/{REVERSING}", 3), (f"near/{LONG}", 3), (f"near/{HIDING}", 3),
            ("other_size/KESTAL-12.TAP", V12.size)]:
        files[path] = os.urandom(size)
        with open(os.path.join(work, path), "wb") as tape:
            tape.write(files[path])
    with open(os.path.join(work, "large", V10.tape), "wb") as tape:
        tape.truncate((4 << 30) + V10.size)
    site, downloads = os.path.join(work, "site"), os.path.join(work, "downloads")
    shutil.copy(page, site)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(StaticServer, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    server_url = f"http://127.0.0.1:{server.server_port}"
    page_name = os.path.basename(page)
    # A file URL as the browser gives it back, its path percent-encoded.
    origins = {"file://": pathlib.Path(site, page_name).as_uri(), "a static server": f"{server_url}/{page_name}"}

    if browser == "chromium":
        check_without_javascript(origins["file://"], downloads, work)
        check_refused_start(site, page_name, downloads, work)
    driver = Firefox(downloads, work) if browser == "firefox" else Selenium(browser, downloads, work)
    try:
        if browser in ("chromium_jitless", "firefox"):
            driver.preload(REMOVE_NEWER_APIS + (REMOVE_NEWER_APIS_FOR_BIDI if browser == "firefox" else ""))
        driver.preload(WATCH)
        for origin, url in origins.items():
            check_origin(driver, browser, work, origin, url, files, server_url)
    finally:
        driver.close()
        server.shutdown()
    if StaticServer.requests != [f"GET /{page_name} HTTP/1.1"]:
        fail(f"the static server was asked for {StaticServer.requests}, not for the page alone")
    print(f"{browser}: the static server was asked for the page alone")


main()
