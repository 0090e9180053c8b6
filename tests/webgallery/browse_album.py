#!/usr/bin/python3
"""Opens an album in headless Chromium, served from 127.0.0.1 by a server started here (frames of
file:// pages cannot script each other), and checks it as a visitor would see it.

browse_album.py EXPECTED_TITLE SCREENSHOT.png|- ALBUM_FOLDER SLIDESHOW(0|1) [ALBUM_FOLDER SLIDESHOW ...]
(the screenshot shows the first album).
Prints "OK" or one line per fault; exit status 2 when Chromium or Selenium is missing."""
import functools
import http.server
import os
import sys
import threading
import time
import urllib.parse

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    print("selenium missing")
    sys.exit(2)

title = sys.argv[1]
shot = None if sys.argv[2] == "-" else sys.argv[2]
albums = [(sys.argv[i], sys.argv[i + 1] == "1") for i in range(3, len(sys.argv) - 1, 2)]
faults = []


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


# Each album under a path of its own: /0/, /1/, ...
class Albums(Quiet):
    def translate_path(self, path):
        parts = urllib.parse.unquote(urllib.parse.urlsplit(path).path).lstrip("/").split("/", 1)
        if not parts[0].isdigit() or int(parts[0]) >= len(albums):
            return "/nonexistent"
        root = albums[int(parts[0])][0]
        rest = os.path.normpath("/" + (parts[1] if len(parts) > 1 else "")).lstrip("/")
        return os.path.join(root, rest)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Albums)
threading.Thread(target=server.serve_forever, daemon=True).start()

opts = webdriver.ChromeOptions()
for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1024,768", "--disable-dev-shm-usage"):
    opts.add_argument(a)
opts.binary_location = "/usr/bin/chromium"
opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
try:
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
except Exception as e:  # no browser here
    print("chromium missing: %s" % e)
    server.shutdown()
    sys.exit(2)


def frame_names():
    return [f.get_attribute("name") for f in driver.find_elements(By.TAG_NAME, "frame")]


def in_frame(name, fn):
    driver.switch_to.default_content()
    driver.switch_to.frame(name)
    try:
        return fn()
    finally:
        driver.switch_to.default_content()


def check_images(where):
    bad = driver.execute_script(
        "return Array.from(document.images).filter(i => !i.complete || i.naturalWidth === 0).map(i => i.src);")
    for src in bad:
        faults.append("%s: picture %s did not load" % (where, urllib.parse.unquote(src)))


def check_sentinel(where):
    if driver.execute_script("return typeof window.zlPwned;") != "undefined":
        faults.append("%s: an injected script ran" % where)


def errors():
    out = []
    for e in driver.get_log("browser"):
        if e.get("level") == "SEVERE" and "favicon.ico" not in e.get("message", ""):
            out.append(e["message"])
    return out


def visit(number, slideshow):
    base = "http://127.0.0.1:%d/%d/" % (server.server_address[1], number)
    driver.get(base + "index.htm")
    time.sleep(0.5)
    names = frame_names()
    for n in ("menu_frame", "principale"):
        if n not in names:
            faults.append("index.htm has no frame %s" % n)
    for n in names:
        in_frame(n, lambda n=n: (check_images(n), check_sentinel(n)))
    shown = in_frame("principale", lambda: driver.find_element(By.CLASS_NAME, "AlbumTit").text)
    if shown != title:
        faults.append("the title page shows %r, not %r" % (shown, title))
    alt = in_frame("menu_frame", lambda: driver.find_elements(By.TAG_NAME, "img")[0].get_attribute("alt"))
    if alt != title:
        faults.append("the first thumbnail's text is %r, not %r" % (alt, title))
    # A thumbnail click shows its picture.
    in_frame("menu_frame", lambda: driver.find_elements(By.TAG_NAME, "img")[0].click())
    time.sleep(1.0)

    def main_frame():
        if slideshow:
            layer = driver.find_element(By.ID, "newsLayer")
            pics = [i for i in layer.find_elements(By.TAG_NAME, "img") if "/pictures/" in i.get_attribute("src")]
            if not pics:
                faults.append("the slide show shows no picture")
            caption = layer.find_element(By.CLASS_NAME, "pictit").text
            if caption != title:
                faults.append("the slide show's caption is %r, not %r" % (caption, title))
        else:
            url = driver.execute_script("return location.href;")
            if "/pictures/" not in url:
                faults.append("the click opened %s" % url)
        check_images("principale after the click")
        check_sentinel("principale after the click")

    in_frame("principale", main_frame)
    if "memo" in names:
        in_frame("memo", lambda: (check_images("memo"), check_sentinel("memo")))
    if slideshow:
        # "Next" in the navigator goes on to the second picture.
        def next_picture():
            driver.find_element(By.CSS_SELECTOR, "img[alt='Next']").click()
            time.sleep(0.5)
            check_images("principale after Next")
        in_frame("principale", next_picture)
    for m in errors():
        faults.append("browser error: %s" % m)
    check_sentinel("top")
    if shot and number == 0:
        driver.save_screenshot(shot)


try:
    for number, (album, slideshow) in enumerate(albums):
        visit(number, slideshow)
finally:
    driver.quit()
    server.shutdown()
print("\n".join(faults) if faults else "OK")
