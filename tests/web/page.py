"""The web edition in headless Chromium: the built site served from
127.0.0.1, driven through Selenium with the system's chromedriver, the
screen read from the page terminal's buffer."""
import functools
import http.server
import os
import pathlib
import shutil
import tempfile
import threading
import time

import images
from harness import make_driver
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

SITE = pathlib.Path(os.environ.get("SETUP_WEB_DIR", pathlib.Path(__file__).resolve().parents[2] / "build" / "web"))
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

# What the page's terminal shows, row by row, as plain text.
SCREEN_TEXT = """
const buffer = setupPage.terminal.buffer.active;
const rows = [];
for (let y = 0; y < setupPage.terminal.rows; ++y) rows.push(buffer.getLine(y).translateToString(false));
return rows;
"""


# Every cell of the page's terminal: its character, its colours as (r, g, b)
# where they are 24-bit, a palette number otherwise (None: the default), and
# its bold, blink and reverse.
SCREEN_CELLS = """
const buffer = setupPage.terminal.buffer.active;
const colour = (rgb, palette, value) => rgb ? [(value >> 16) & 255, (value >> 8) & 255, value & 255] : palette ? value : null;
const rows = [];
for (let y = 0; y < setupPage.terminal.rows; ++y) {
  const line = buffer.getLine(y);
  const cells = [];
  for (let x = 0; x < setupPage.terminal.cols; ++x) {
    const c = line.getCell(x);
    cells.push([c.getChars() || " ", colour(c.isFgRGB(), c.isFgPalette(), c.getFgColor()),
                colour(c.isBgRGB(), c.isBgPalette(), c.getBgColor()), !!c.isBold(), !!c.isBlink(), !!c.isInverse()]);
  }
  rows.push(cells);
}
return rows;
"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Site:
    """The site's folder served on a free port of 127.0.0.1 while it lives."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=str(folder))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/index.html"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Page:
    """The page in a headless browser whose downloads land in `downloads`."""

    def __init__(self, url, downloads):
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--window-size=1200,900"):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {
            "download.default_directory": str(downloads),
            "download.prompt_for_download": False,
            # A page that saves twice downloads twice.
            "profile.default_content_setting_values.automatic_downloads": 1,
        })
        self.downloads = pathlib.Path(downloads)
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.get(url)
        self.wait_for(lambda: self.driver.execute_script("return window.setupPage && setupPage.ready === true"))

    def close(self):
        self.driver.quit()

    def wait_for(self, condition, timeout=20.0, what="the page"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            result = condition()
            if result:
                return result
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; screen:\n" + "\n".join(self.screen()))

    def open_file(self, path):
        self.driver.find_element(By.ID, "open-file").send_keys(str(path))

    def screen(self):
        return self.driver.execute_script(SCREEN_TEXT)

    def cells(self):
        """Rows of (character, foreground, background, bold, blink, reverse)."""
        return [[(c, tuple(f) if isinstance(f, list) else f, tuple(b) if isinstance(b, list) else b, bold, blink,
                  reverse) for c, f, b, bold, blink, reverse in row] for row in self.driver.execute_script(SCREEN_CELLS)]

    def wait_for_text(self, text, timeout=20.0):
        return self.wait_for(lambda: any(text in row for row in self.screen()), timeout, repr(text))

    def type(self, keys):
        """Bytes as the terminal would send them for the keys typed."""
        self.driver.execute_script("setupPage.terminal.input(arguments[0]);", keys)

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def choose_file(self, element_id, path):
        self.driver.find_element(By.ID, element_id).send_keys(str(path))

    def text_of(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def running(self):
        return self.driver.execute_script("return setupPage.running")

    def message(self):
        return self.driver.find_element(By.ID, "message").text

    def change_first_option_and_save(self):
        """From the main menu: the options screen's first item (which cycles
        with Enter) changed, then out through the save prompt's Y."""
        self.wait_for_text("Change default options")
        self.type("\r")
        self.wait_for_text("COM port")
        before = self.screen()
        self.type("\r")
        self.wait_for(lambda: self.screen() != before, what="the changed option")
        self.type("\x1b")
        self.wait_for_text("Change default options")
        self.type("\x1b")
        self.wait_for_text("<Y or N>")
        self.type("y")
        self.wait_for(lambda: not self.running(), what="the end of the run")

    def downloaded(self, name, timeout=20.0):
        path = self.downloads / name
        self.wait_for(lambda: path.exists() and not (self.downloads / (name + ".crdownload")).exists(), timeout,
                      f"the download of {name}")
        return path.read_bytes()


class PageTest:
    """Mixed into a unittest.TestCase: a served site, a browser, a scratch folder."""

    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="web-test-"))
        (self.scratch / "downloads").mkdir()
        self.site = Site(SITE)
        self.addCleanup(self.site.close)
        self.page = Page(self.site.url, self.scratch / "downloads")
        self.addCleanup(self.page.close)
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def sample(self, path):
        """A sample driver file at `path`."""
        make_driver(str(path))
        return path

    def clear_downloads(self):
        for old in (self.scratch / "downloads").iterdir():
            old.unlink()

    def assert_only_block_and_entry_changed(self, before, after):
        """Of the two files, only the driver's directory entry and bytes of
        one block's span differ."""
        changed = images.changed_bytes(before, after)
        entry = pathlib.Path(before).read_bytes().find(b"QOR     EXE")
        self.assertGreater(entry, 0)
        in_block = [i for i in changed if not entry <= i < entry + 32]
        self.assertTrue(in_block)
        self.assertLess(in_block[-1] - in_block[0], 240)
