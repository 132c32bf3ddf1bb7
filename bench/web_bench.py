"""The web edition's figures, on the site tools/build-web built:

  files          each file the page loads, its size and its size compressed
                 (gzip -9, as a static server would send it)
  load           from the page's request to its terminal ready (the
                 browser's own clock), and from
                 opening the sample QOR.EXE to its main menu, in headless
                 Chromium (the median of five)
  2 GiB image    the bytes the page reads from a 2 GiB FAT16 image (32 KiB
                 clusters, \\COMM\\QOR.EXE) to show the main menu: the slices
                 of the File read, never the whole

  web_bench.py SITE MAKE_SAMPLE_BIN
"""

import gzip
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "web"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import images  # noqa: E402
from page import Page, Site  # noqa: E402

PAGE_FILES = ["index.html", "setup-page.js", "setup-page.css", "qor-setup.js", "qor-setup.wasm", "xterm/xterm.js",
              "xterm/xterm.css", "fonts/DejaVuSansMono.ttf"]
GIB = 1 << 30


def file_figures(site):
    print(f"{'file':28} {'bytes':>10} {'gzip -9':>10}")
    total, packed = 0, 0
    for name in PAGE_FILES:
        data = (site / name).read_bytes()
        size, small = len(data), len(gzip.compress(data, 9))
        total, packed = total + size, packed + small
        print(f"{name:28} {size:>10,} {small:>10,}")
    print(f"{'all':28} {total:>10,} {packed:>10,}")


def menu_shown(page):
    return any("Quit and save settings" in row for row in page.screen())


def load_figures(site, driver, scratch):
    ready, menu = [], []
    server = Site(site)
    try:
        for _ in range(5):
            page = Page(server.url, scratch)
            ready.append(page.driver.execute_script("return setupPage.readyAt") / 1000)
            start = time.monotonic()
            page.open_file(driver)
            page.wait_for(lambda: menu_shown(page), what="the main menu")
            menu.append(time.monotonic() - start)
            page.close()
    finally:
        server.close()
    print(f"page to terminal ready: {statistics.median(ready) * 1000:.0f} ms; "
          f"opening QOR.EXE to its main menu: {statistics.median(menu) * 1000:.0f} ms")


def image_figures(site, driver, scratch):
    image = str(scratch / "fat16.img")
    with open(image, "wb") as f:
        f.truncate(2 * GIB - (1 << 20))
    subprocess.run([images.tool("mkfs.fat"), "-F", "16", image], check=True, capture_output=True)
    images.run("mmd", "-i", image, "::COMM")
    images.run("mcopy", "-i", image, str(driver), "::COMM/QOR.EXE")
    server = Site(site)
    page = Page(server.url, scratch)
    try:
        page.open_file(image)
        page.wait_for(lambda: menu_shown(page), what="the main menu")
        read = page.driver.execute_script("return setupPage.bytesRead")
    finally:
        page.close()
        server.close()
    print(f"2 GiB FAT16 image to its main menu: {read:,} bytes read")


def main(site, make_sample):
    site = pathlib.Path(site)
    with tempfile.TemporaryDirectory(prefix="web-bench-") as folder:
        scratch = pathlib.Path(folder)
        driver = scratch / "QOR.EXE"
        subprocess.run([make_sample, str(driver)], check=True)
        file_figures(site)
        load_figures(site, driver, scratch)
        image_figures(site, driver, scratch)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
