"""Usage: check_page_in_browser.py BROWSER PAGE WORK

Opens the web page PAGE in BROWSER (chromium, firefox or webkit), from file:// and then from a
static web server on 127.0.0.1, as a user does: chooses both tape images, saves each payload image
through its link and compares the bytes saved with the tape images' ranges; then, in the same page,
chooses a tape image of 4 GiB + 45066 bytes (sparse) and the other release's tape image, and drops
a tape image onto the page. Fails
unless every message is the program's own, every payload image saved holds exactly its payload,
and the page makes no request: the server is asked for the page alone, no resource is loaded and
the page's Content-Security-Policy reports nothing refused. WORK is emptied and used for the tape
images, the browser's profile and its downloads.

Chromium is driven by chromedriver, WebKitGTK's MiniBrowser by WebKitWebDriver (both through
Selenium, MiniBrowser under Xvfb where there is no display), Firefox over its own WebDriver BiDi.
Exits 77 (skipped) naming the package to install where the browser or its driver is missing,
unless KESTAL_CONVERT_TESTS_NEED_BROWSERS is set.
"""
import base64
import functools
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

PAYLOAD_OFFSET = 7177
RELEASES = {"KESTAL.TAP": ("KES_V10.bin", 37888, 45066), "KESTAL12.TAP": ("KES_V12.bin", 40000, 47178)}
BOTH_BUILT = "\nKES_V10.bin successfully built.\n\nKES_V12.bin successfully built.\n"
LARGE_REFUSED = "KESTAL.TAP has wrong length; no conversion possible.\n\nKES_V12.bin successfully built.\n"
WAIT_SECONDS = 30


def skip(reason):
    print(reason, file=sys.stderr)
    sys.exit(1 if os.environ.get("KESTAL_CONVERT_TESTS_NEED_BROWSERS") else 77)


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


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


# What the page shows, read by script: the console as it stands, the links' names, and whether the
# page loaded or was refused anything.
CONSOLE = "return document.getElementById('console').textContent"
LINKS = "return Array.from(document.querySelectorAll('#saves a'), link => link.textContent)"
WATCH = ("window.kestal_refused = []; document.addEventListener('securitypolicyviolation', "
         "event => window.kestal_refused.push(event.violatedDirective + ' ' + event.blockedURI))")
LOADED = "return [performance.getEntriesByType('resource').map(entry => entry.name), window.kestal_refused]"
CLEAR = "document.getElementById('console').textContent = ''"
# Whether the page fits a phone's 390 px wide screen, with no sideways scrolling; whether every
# control and link can be reached by keyboard and is named by its text; and whether the messages
# stand in a live region, which a screen reader announces.
FITS = "return [window.innerWidth, document.documentElement.scrollWidth]"
# MiniBrowser's window is never narrower than its toolbar: there the page is laid out 390 px wide.
FITS_NARROWED = ("document.body.style.width = '390px'; "
                 "return [390, Math.max(document.body.scrollWidth, document.getElementById('result').scrollWidth)]")
CONTROLS = ("return Array.from(document.querySelectorAll('input, a, button, select, textarea'), control => "
            "[control.tabIndex, ((control.labels && control.labels[0]) || control).textContent.trim()])")
ANNOUNCED = "return document.getElementById('console').closest('[aria-live]').getAttribute('aria-live')"
PHONE = (390, 844)
# A tape image dropped onto the page, as a file manager drops one.
DROP = ("const transfer = new DataTransfer(); "
        "transfer.items.add(new File([new Uint8Array(45066)], 'KESTAL.TAP')); "
        "document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }))")
DROPPED = "\nKES_V10.bin successfully built.\nCan't open 'KESTAL12.TAP' (V 1.2) for read; no conversion possible.\n"


class Selenium:
    """Chromium through chromedriver, or MiniBrowser through WebKitWebDriver."""

    def __init__(self, browser, downloads, work):
        try:
            from selenium import webdriver  # Debian's python3-selenium
            from selenium.webdriver.common.by import By
        except ImportError:
            skip("Selenium is missing (on Debian: apt-get install python3-selenium)")
        self.by = By
        self.browser = browser
        if browser == "chromium":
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
            if hasattr(os, "geteuid") and os.geteuid() == 0:
                options.add_argument("--no-sandbox")  # Chromium will not start as root without it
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

    def open(self, url):
        if self.browser == "chromium":
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": PHONE[0], "height": PHONE[1], "deviceScaleFactor": 1, "mobile": True})
        else:
            self.driver.set_window_size(*PHONE)
        self.driver.get(url)
        self.driver.execute_script(WATCH)

    def script(self, text):
        return self.driver.execute_script(text)

    def choose(self, paths):
        self.driver.find_element(self.by.ID, "tapes").send_keys("\n".join(paths))

    def save(self, name):
        self.driver.find_element(self.by.LINK_TEXT, f"Save {name}").click()

    def close(self):
        self.driver.quit()


class WebSocket:
    """Just enough of a WebSocket client (RFC 6455) for WebDriver BiDi's JSON messages."""

    def __init__(self, port, path):
        self.socket = socket.create_connection(("127.0.0.1", port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n"
                             ).encode())
        self.stream = self.socket.makefile("rb")
        if b" 101 " not in self.stream.readline():
            fail("Firefox refused the WebDriver BiDi connection")
        while self.stream.readline() not in (b"\r\n", b""):
            pass

    def send(self, text):
        data, mask = text.encode(), os.urandom(4)
        if len(data) < 126:
            header = bytes([0x81, 0x80 | len(data)])
        elif len(data) < 1 << 16:
            header = bytes([0x81, 0x80 | 126]) + len(data).to_bytes(2, "big")
        else:
            header = bytes([0x81, 0x80 | 127]) + len(data).to_bytes(8, "big")
        self.socket.sendall(header + mask + bytes(byte ^ mask[index % 4] for index, byte in enumerate(data)))

    def receive(self):
        message = b""
        while True:
            first, second = self.stream.read(2)
            length = second & 0x7F
            if length == 126:
                length = int.from_bytes(self.stream.read(2), "big")
            elif length == 127:
                length = int.from_bytes(self.stream.read(8), "big")
            message += self.stream.read(length)
            if first & 0x80:
                return message.decode()


class Firefox:
    """Firefox ESR over its own WebDriver BiDi, with no driver between."""

    def __init__(self, downloads, work):
        program = shutil.which("firefox-esr") or shutil.which("firefox")
        if program is None:
            skip("Firefox is missing (on Debian: apt-get install firefox-esr)")
        profile = os.path.join(work, "profile")
        os.mkdir(profile)
        preferences = {"browser.download.dir": downloads, "browser.download.folderList": 2,
                       "browser.download.useDownloadDir": True,
                       "browser.download.always_ask_before_handling_new_types": False,
                       "browser.download.start_downloads_in_tmp_dir": False,
                       "browser.download.alwaysOpenPanel": False}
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
        self.command("session.new", {"capabilities": {}})
        self.context = self.command("browsingContext.getTree", {})["contexts"][0]["context"]

    def connect(self, port):
        try:
            self.connection = WebSocket(port, "/session")
            return True
        except OSError:
            return False

    def command(self, method, params):
        self.next_id += 1
        self.connection.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.connection.receive())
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

    def open(self, url):
        self.command("browsingContext.setViewport", {"context": self.context,
                                                     "viewport": {"width": PHONE[0], "height": PHONE[1]}})
        self.command("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})
        self.evaluate(WATCH)

    def script(self, text):
        # A script for Selenium returns its value; here it is an expression.
        return plain(self.evaluate(f"(() => {{ {text} }})()"))

    def choose(self, paths):
        element = self.evaluate("document.getElementById('tapes')")
        self.command("input.setFiles", {"context": self.context, "element": {"sharedId": element["sharedId"]},
                                        "files": paths})

    def save(self, name):
        self.evaluate(f"Array.from(document.querySelectorAll('#saves a')).find(link => "
                      f"link.textContent === 'Save {name}').click()")

    def close(self):
        self.process.terminate()
        self.process.wait()


def plain(value):
    """A BiDi remote value as the Python value Selenium would give."""
    if value["type"] == "array":
        return [plain(item) for item in value["value"]]
    return value.get("value")


class StaticServer(http.server.SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, format, *args):
        StaticServer.requests.append(self.requestline)


def saved(downloads, name, length):
    """The path of the download name, once it is whole."""
    path = os.path.join(downloads, name)
    return os.path.exists(path) and os.path.getsize(path) == length and path


def main():
    browser, page, work = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
    if browser == "webkit" and not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        # MiniBrowser needs a display even where it shows nothing to anyone.
        xvfb_run = shutil.which("xvfb-run")
        if xvfb_run is None:
            skip("there is no display, and xvfb-run is missing (on Debian: apt-get install xvfb)")
        os.execv(xvfb_run, [xvfb_run, "--auto-servernum", sys.executable] + sys.argv)
    shutil.rmtree(work, ignore_errors=True)
    tapes, large, site, downloads = (os.path.join(work, name) for name in ("tapes", "large", "site", "downloads"))
    for folder in (tapes, large, site, downloads):
        os.makedirs(folder)
    contents = {}
    for name, (_, _, size) in RELEASES.items():
        contents[name] = os.urandom(size)
        with open(os.path.join(tapes, name), "wb") as tape:
            tape.write(contents[name])
    with open(os.path.join(large, "KESTAL.TAP"), "wb") as tape:
        tape.truncate((4 << 30) + 45066)
    shutil.copy(page, site)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(StaticServer, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    page_name = os.path.basename(page)
    origins = {"file://": "file://" + os.path.join(site, page_name),
               "a static server": f"http://127.0.0.1:{server.server_port}/{page_name}"}

    driver = Firefox(downloads, work) if browser == "firefox" else Selenium(browser, downloads, work)
    try:
        for origin, url in origins.items():
            driver.open(url)
            driver.choose([os.path.join(tapes, "KESTAL.TAP"), os.path.join(tapes, "KESTAL12.TAP")])
            shown = wait_for("the messages of both tape images", lambda: driver.script(CONSOLE))
            if shown != BOTH_BUILT:
                fail(f"from {origin}, {browser} showed {shown!r}, not {BOTH_BUILT!r}")
            width, scrolled = driver.script(FITS)
            if browser == "webkit" and width > PHONE[0]:
                width, scrolled = driver.script(FITS_NARROWED)
            if width != PHONE[0] or scrolled > width:
                fail(f"from {origin}, {browser} {width} px wide scrolls sideways to {scrolled} px")
            controls = driver.script(CONTROLS)
            if len(controls) != 3 or any(index < 0 or not name for index, name in controls):
                fail(f"from {origin}, {browser} shows controls out of keyboard reach or unnamed: {controls}")
            if driver.script(ANNOUNCED) not in ("polite", "assertive"):
                fail(f"from {origin}, {browser} shows the messages outside a live region")
            for tape, (image, length, _) in RELEASES.items():
                if os.path.exists(os.path.join(downloads, image)):
                    os.remove(os.path.join(downloads, image))
                driver.save(image)
                with open(wait_for(f"{image} to be saved", lambda: saved(downloads, image, length)), "rb") as file:
                    if file.read() != contents[tape][PAYLOAD_OFFSET:PAYLOAD_OFFSET + length]:
                        fail(f"from {origin}, {browser} saved a {image} that is not the payload of {tape}")

            driver.script(CLEAR)
            started = time.monotonic()
            driver.choose([os.path.join(large, "KESTAL.TAP"), os.path.join(tapes, "KESTAL12.TAP")])
            shown = wait_for("the messages of a 4 GiB tape image", lambda: driver.script(CONSOLE))
            took = time.monotonic() - started
            if shown != LARGE_REFUSED or driver.script(LINKS) != ["Save KES_V12.bin"]:
                fail(f"from {origin}, in the same page, {browser} showed {shown!r}, not {LARGE_REFUSED!r}")

            driver.script(CLEAR)
            driver.script(DROP)
            shown = wait_for("the messages of a dropped tape image", lambda: driver.script(CONSOLE))
            if shown != DROPPED or driver.script(LINKS) != ["Save KES_V10.bin"]:
                fail(f"from {origin}, {browser} showed {shown!r} for a dropped tape image, not {DROPPED!r}")

            loaded, refused = driver.script(LOADED)
            if loaded or refused:
                fail(f"from {origin}, the page in {browser} loaded {loaded} and was refused {refused}")
            print(f"{browser}, from {origin}: both payload images saved exactly, on a phone's width, every "
                  f"control named and in keyboard reach; again in the same page, a 4 GiB + 45066 byte tape "
                  f"image refused in {took:.2f} s; a dropped one converted; nothing requested")
    finally:
        driver.close()
        server.shutdown()
    if StaticServer.requests != [f"GET /{page_name} HTTP/1.1"]:
        fail(f"the static server was asked for {StaticServer.requests}, not for the page alone")
    print(f"{browser}: the static server was asked for the page alone")
    shutil.rmtree(work, ignore_errors=True)


main()
