#!/usr/bin/python3
"""Installs the build into a scratch DESTDIR with prefix /usr and checks the installed desktop integration.

usage: check-install.py CMAKE BUILD_DIR SOURCE_DIR VERSION

- bin/muqing-player is an executable ELF file;
- the launcher runs exactly that program with the files it is given (%F: local files, no URLs), offers it
  for MP3 files (audio/mpeg and its older names) and M3U playlists (audio/x-mpegurl), names the icon that is installed and the WM_CLASS Qt
  gives the window;
- the metainfo is named after its component id, launches the installed launcher and carries VERSION;
- each hicolor icon is a PNG of its directory's size whose pixels are those of the 32-bpp image of that
  size in ui/assets/muqing.ico (not one of the 4- or 8-bpp images, not another size);
- appstreamcli validate-tree accepts the installed tree (it also checks the launchable against it).
"""
import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

ICON_SIZES = (16, 24, 32, 48, 128)
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def read_png_rgba(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG into rows of (r, g, b, a) tuples."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, ihdr, idat = 8, None, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = ihdr
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"{path}: expected 8-bit RGBA non-interlaced, got depth {depth} colour type "
                         f"{colour} interlace {interlace}")
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = prev[i]
            upleft = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                raise ValueError(f"{path}: bad filter type {kind}")
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = line
    return width, height, rows


def read_ico_32bpp(path):
    """Returns {size: rows of (r, g, b, a)} for the 32-bpp BMP images of an .ico file."""
    data = open(path, "rb").read()
    _, kind, count = struct.unpack("<HHH", data[:6])
    if kind != 1:
        raise ValueError(f"{path}: not an icon file")
    images = {}
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        w, h = w or 256, h or 256
        if bits != 32:
            continue
        header = data[offset:offset + 40]
        hsize, bw, bh2, _, bmpbits = struct.unpack("<IiiHH", header[:16])
        if hsize != 40 or bmpbits != 32 or bw != w or bh2 != 2 * h:
            raise ValueError(f"{path}: image {i} is not a plain 32-bpp BMP")
        pixels = data[offset + 40:offset + 40 + w * h * 4]
        rows = []
        for y in range(h - 1, -1, -1):  # BMP rows run bottom-up, stored as BGRA
            line = pixels[y * w * 4:(y + 1) * w * 4]
            rows.append([(line[x * 4 + 2], line[x * 4 + 1], line[x * 4], line[x * 4 + 3]) for x in range(w)])
        images[w] = rows
    return images


def same_icon(expected, actual):
    """Equal alpha everywhere and equal colour wherever the pixel is not fully transparent."""
    for erow, arow in zip(expected, actual):
        for e, a in zip(erow, arow):
            if e[3] != a[3] or (e[3] != 0 and e[:3] != a[:3]):
                return False
    return len(expected) == len(actual)


def main():
    cmake, build_dir, source_dir, version = sys.argv[1:5]
    root = tempfile.mkdtemp(prefix="muqing-install-")
    try:
        env = dict(os.environ, DESTDIR=root)
        subprocess.run([cmake, "--install", build_dir, "--prefix", "/usr"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        usr = os.path.join(root, "usr")
        share = os.path.join(usr, "share")

        program = os.path.join(usr, "bin", "muqing-player")
        if check(os.path.isfile(program), "bin/muqing-player is not installed"):
            check(os.access(program, os.X_OK), "bin/muqing-player is not executable")
            check(open(program, "rb").read(4) == b"\x7fELF", "bin/muqing-player is not an ELF program")

        desktop_path = os.path.join(share, "applications", "muqing-player.desktop")
        if check(os.path.isfile(desktop_path), "share/applications/muqing-player.desktop is not installed"):
            parser = configparser.RawConfigParser(strict=True, interpolation=None)
            parser.optionxform = str  # keys are case-sensitive
            parser.read(desktop_path, encoding="utf-8")
            entry = parser["Desktop Entry"]
            exec_line = entry.get("Exec", "")
            check(exec_line.split() == ["muqing-player", "%F"],
                  f"Exec should run muqing-player with the files: {exec_line!r}")
            mime_types = [t for t in entry.get("MimeType", "").split(";") if t]
            check(mime_types[:1] == ["audio/mpeg"] and "audio/mp3" in mime_types,
                  f"the launcher does not offer itself for MP3 files: MimeType={mime_types}")
            check("audio/x-mpegurl" in mime_types,
                  f"the launcher does not offer itself for M3U playlists: MimeType={mime_types}")
            check(all(t.startswith("audio/") for t in mime_types), f"MimeType claims more than audio: {mime_types}")
            check(entry.get("Icon") == "muqing-player", f"Icon is {entry.get('Icon')!r}")
            check(entry.get("StartupWMClass") == "muqing-player",
                  f"StartupWMClass is {entry.get('StartupWMClass')!r}")
            check(entry.get("Type") == "Application", "Type is not Application")

        ico = read_ico_32bpp(os.path.join(source_dir, "ui", "assets", "muqing.ico"))
        for size in ICON_SIZES:
            path = os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps", "muqing-player.png")
            if not check(os.path.isfile(path), f"hicolor {size}x{size} icon is not installed"):
                continue
            width, height, rows = read_png_rgba(path)
            if check((width, height) == (size, size), f"{size}x{size} icon is {width}x{height}"):
                check(size in ico and same_icon(ico[size], rows),
                      f"{size}x{size} icon is not the 32-bpp {size}x{size} image of muqing.ico")

        metainfo_dir = os.path.join(share, "metainfo")
        found = sorted(os.listdir(metainfo_dir)) if os.path.isdir(metainfo_dir) else []
        if check(len(found) == 1 and found[0].endswith(".metainfo.xml"),
                 f"expected one metainfo file, found {found}"):
            component = ET.parse(os.path.join(metainfo_dir, found[0])).getroot()
            cid = component.findtext("id")
            check(found[0] == f"{cid}.metainfo.xml", f"metainfo file {found[0]} is not named after id {cid}")
            check(component.get("type") == "desktop-application", "component is not a desktop-application")
            launchables = [l.text for l in component.findall("launchable") if l.get("type") == "desktop-id"]
            check(launchables == ["muqing-player.desktop"], f"launchables are {launchables}")
            media_types = [m.text for m in component.findall("provides/mediatype")]
            check(media_types == ["audio/mpeg", "audio/x-mpegurl"], f"the metainfo provides media types {media_types}")
            releases = [r.get("version") for r in component.findall("releases/release")]
            check(version in releases, f"no release {version} in the metainfo (found {releases})")

        result = subprocess.run(["appstreamcli", "validate-tree", "--no-net", root],
                                capture_output=True, text=True)
        check(result.returncode == 0, "appstreamcli validate-tree rejects the installed tree:\n"
              + result.stdout + result.stderr)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    for message in failures:
        print("FAIL:", message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
