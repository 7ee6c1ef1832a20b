#!/usr/bin/env python3
"""Draws the icon sets shipped under themes/icons as SVG files.

  make_icon_sets.py         rewrite themes/icons/<set>/<category>/<key>.svg and the manifests

Every glyph is drawn on a 24 x 24 grid from a few primitives, once per set
style: "default" (outlined, blue accent), "custom1" (filled, warm accent),
"custom2" (monochrome toolbar glyphs, falls back to custom1) and "custom3"
(pastel file items, falls back to default)."""
import json, os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "themes", "icons")

STYLES = {
    "default": dict(line="#556170", fill="#EEF3F9", accent="#2F6FBB", accent2="#E0A526", paper="#FFFFFF",
                    folder="#E8B64C", folderDark="#C99532", width=1.6),
    "custom1": dict(line="#5B4636", fill="#F3E3CF", accent="#D9622B", accent2="#3C8D5A", paper="#FFF9F0",
                    folder="#F0A94B", folderDark="#C8782A", width=1.8),
    "custom2": dict(line="#6B7280", fill="none", accent="#6B7280", accent2="#9CA3AF", paper="#F3F4F6",
                    folder="#9CA3AF", folderDark="#6B7280", width=1.6),
    "custom3": dict(line="#6D5A8C", fill="#EDE7F6", accent="#8E7CC3", accent2="#F48FB1", paper="#FFFFFF",
                    folder="#B39DDB", folderDark="#8E7CC3", width=1.5),
}


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 24 24" '
            'fill="none" stroke-linecap="round" stroke-linejoin="round">\n' + body + "</svg>\n")


def stroke(s, color=None, width=None):
    return f'stroke="{color or s["line"]}" stroke-width="{width or s["width"]}"'


# --- primitives -------------------------------------------------------------

def folder(s, open_=False):
    body = (f'<path d="M2.5 6.5a1.5 1.5 0 0 1 1.5-1.5h5l2 2h9a1.5 1.5 0 0 1 1.5 1.5V18a1.5 1.5 0 0 1-1.5 1.5H4'
            f'A1.5 1.5 0 0 1 2.5 18z" fill="{s["folder"]}" {stroke(s, s["folderDark"], 1.2)}/>\n')
    if open_:
        body += (f'<path d="M4.5 11h17l-2 8.5H2.5z" fill="{s["paper"]}" opacity="0.55" '
                 f'{stroke(s, s["folderDark"], 1.2)}/>\n')
    return body


def page(s, fold=True):
    body = (f'<path d="M6 2.5h8l4.5 4.5v13a1.5 1.5 0 0 1-1.5 1.5H6A1.5 1.5 0 0 1 4.5 20V4A1.5 1.5 0 0 1 6 2.5z" '
            f'fill="{s["paper"]}" {stroke(s)}/>\n')
    if fold:
        body += f'<path d="M14 2.5V7h4.5" {stroke(s)}/>\n'
    return body


def badge(s, text, color):
    return (f'<rect x="3" y="13" width="13" height="7" rx="1.5" fill="{color}"/>\n'
            f'<text x="9.5" y="18.6" font-family="sans-serif" font-size="5.2" font-weight="bold" '
            f'text-anchor="middle" fill="#FFFFFF">{text}</text>\n')


def monitor(s):
    return (f'<rect x="2.5" y="3.5" width="19" height="13" rx="1.5" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<path d="M9 20.5h6M12 16.5v4" {stroke(s)}/>\n'
            f'<rect x="5" y="6" width="14" height="8" rx="0.5" fill="{s["accent"]}" opacity="0.25"/>\n')


def drive(s):
    return (f'<rect x="2.5" y="7" width="19" height="10" rx="2" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<circle cx="17.5" cy="12" r="1.2" fill="{s["accent"]}"/>\n'
            f'<path d="M5.5 12h7" {stroke(s)}/>\n')


def network(s):
    return (f'<rect x="8.5" y="2.5" width="7" height="5" rx="1" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<rect x="2.5" y="16.5" width="7" height="5" rx="1" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<rect x="14.5" y="16.5" width="7" height="5" rx="1" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<path d="M12 7.5v5M6 16.5v-4h12v4" {stroke(s, s["accent"])}/>\n')


def arrow(s, direction):
    paths = {"left": "M19 12H5M11 6l-6 6 6 6", "right": "M5 12h14M13 6l6 6-6 6",
             "up": "M12 19V5M6 11l6-6 6 6", "down": "M12 5v14M6 13l6 6 6-6"}
    return f'<path d="{paths[direction]}" {stroke(s, s["accent"], s["width"] + 0.6)}/>\n'


def magnifier(s):
    return (f'<circle cx="10.5" cy="10.5" r="6" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<path d="M15 15l5.5 5.5" {stroke(s, s["accent"], s["width"] + 0.8)}/>\n')


def gear(s):
    return (f'<circle cx="12" cy="12" r="3" {stroke(s, s["accent"])}/>\n'
            f'<path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1'
            f'M16.6 7.4l2.1-2.1" {stroke(s, None, s["width"] + 0.6)}/>\n'
            f'<circle cx="12" cy="12" r="6.5" {stroke(s)}/>\n')


def lines(s, x0=7, rows=(8, 12, 16), width=10, color=None):
    return "".join(f'<path d="M{x0} {y}h{width}" {stroke(s, color)}/>\n' for y in rows)


def clipboard(s):
    return (f'<rect x="4.5" y="4" width="15" height="17.5" rx="1.5" fill="{s["paper"]}" {stroke(s)}/>\n'
            f'<rect x="8.5" y="2.5" width="7" height="3.5" rx="1" fill="{s["accent"]}" {stroke(s, s["accent"], 1)}/>\n'
            + lines(s, 8, (10, 13.5, 17), 8))


def plus(s, cx=12, cy=12, r=6, color=None):
    return f'<path d="M{cx - r} {cy}h{2 * r}M{cx} {cy - r}v{2 * r}" {stroke(s, color or s["accent"], s["width"] + 0.6)}/>\n'


def cross(s, color=None):
    return f'<path d="M6 6l12 12M18 6L6 18" {stroke(s, color or s["line"], s["width"] + 0.6)}/>\n'


def grid(s):
    return "".join(f'<rect x="{x}" y="{y}" width="7" height="7" rx="1" fill="{s["fill"]}" {stroke(s)}/>\n'
                   for x in (3.5, 13.5) for y in (3.5, 13.5))


def bullets(s):
    return "".join(f'<circle cx="5" cy="{y}" r="1.2" fill="{s["accent"]}"/>\n<path d="M9 {y}h11" {stroke(s)}/>\n'
                   for y in (6, 12, 18))


def details(s):
    return (f'<rect x="2.5" y="3.5" width="19" height="17" rx="1.5" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<path d="M2.5 8h19M9 8v12.5" {stroke(s)}/>\n' + lines(s, 11, (11.5, 14.5, 17.5), 8, s["accent"]))


def refresh(s):
    return (f'<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3" {stroke(s, s["accent"], s["width"] + 0.4)}/>\n'
            f'<path d="M19.5 4v4.5H15" {stroke(s, s["accent"], s["width"] + 0.4)}/>\n')


def trash(s):
    return (f'<path d="M4 6.5h16M9.5 6.5V4h5v2.5" {stroke(s)}/>\n'
            f'<path d="M6 6.5l1 14h10l1-14" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<path d="M10 10v7M14 10v7" {stroke(s, s["accent"])}/>\n')


def dots(s):
    return "".join(f'<circle cx="{x}" cy="12" r="1.8" fill="{s["line"]}"/>\n' for x in (5, 12, 19))


def select_all(s):
    return (f'<rect x="3.5" y="3.5" width="17" height="17" rx="1.5" stroke-dasharray="2.5 2" {stroke(s)}/>\n'
            f'<path d="M7.5 12.5l3 3 6-7" {stroke(s, s["accent"], s["width"] + 0.6)}/>\n')


def clear_selection(s):
    return (f'<rect x="3.5" y="3.5" width="17" height="17" rx="1.5" stroke-dasharray="2.5 2" {stroke(s)}/>\n'
            f'<path d="M8.5 8.5l7 7M15.5 8.5l-7 7" {stroke(s, s["accent"], s["width"] + 0.4)}/>\n')


def sidebar(s):
    return (f'<rect x="2.5" y="3.5" width="19" height="17" rx="1.5" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<rect x="3.3" y="4.3" width="6" height="15.4" fill="{s["accent"]}" opacity="0.35"/>\n'
            f'<path d="M9.5 3.5v17" {stroke(s)}/>\n')


def reservation(s):
    return (f'<rect x="3.5" y="4.5" width="17" height="16" rx="1.5" fill="{s["paper"]}" {stroke(s)}/>\n'
            f'<path d="M3.5 9h17M8 2.5v4M16 2.5v4" {stroke(s)}/>\n'
            f'<path d="M8 14.5l2.5 2.5 5-5" {stroke(s, s["accent"], s["width"] + 0.4)}/>\n')


def paste(s, on):
    body = clipboard(s)
    if on:
        body += (f'<circle cx="17.5" cy="17.5" r="4.5" fill="{s["accent2"]}"/>\n'
                 f'<path d="M17.5 15v2.7l1.8 1.2" stroke="#FFFFFF" stroke-width="1.4"/>\n')
    return body


def sort_rules(s):
    return (f'<path d="M4 5h16l-6 7.5V19l-4 2v-8.5z" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<path d="M8 8h8" {stroke(s, s["accent"])}/>\n')


def batch_rename(s):
    return (f'<rect x="2.5" y="7" width="15" height="10" rx="1.5" fill="{s["paper"]}" {stroke(s)}/>\n'
            f'<path d="M6 10.5h5M6 13.5h7" {stroke(s)}/>\n'
            f'<path d="M20.5 4v16M18.5 4h4M18.5 20h4" {stroke(s, s["accent"])}/>\n')


def lan_collection(s):
    return (monitor(s) + f'<path d="M12 7v6M9.5 10.5l2.5 2.5 2.5-2.5" {stroke(s, s["accent2"], s["width"] + 0.4)}/>\n')


def log(s):
    return page(s) + lines(s, 7.5, (10, 13, 16, 19), 8, s["accent"])


def dock_return(s):
    return (f'<rect x="2.5" y="3.5" width="19" height="17" rx="1.5" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<path d="M2.5 8h19" {stroke(s)}/>\n'
            f'<path d="M16 16H9.5M12 13.5L9.5 16l2.5 2.5" {stroke(s, s["accent"], s["width"] + 0.4)}/>\n')


def cloud(s):
    return (f'<path d="M7 18.5a4.5 4.5 0 0 1-.6-9 6 6 0 0 1 11.4 1.5 3.8 3.8 0 0 1-.3 7.5z" '
            f'fill="{s["fill"]}" {stroke(s, s["accent"])}/>\n')


def home(s):
    return (f'<path d="M3.5 11.5L12 4l8.5 7.5" {stroke(s)}/>\n'
            f'<path d="M6 10v10h12V10" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<rect x="10" y="14" width="4" height="6" fill="{s["accent"]}"/>\n')


def desktop(s):
    return monitor(s)


def usb(s):
    return (f'<rect x="7" y="9" width="10" height="12.5" rx="1.5" fill="{s["fill"]}" {stroke(s)}/>\n'
            f'<rect x="9" y="3" width="6" height="6" {stroke(s, s["accent"])}/>\n'
            f'<path d="M11 5.5h.01M13 5.5h.01" {stroke(s, s["accent"], 1.6)}/>\n')


def place(s, inner):
    return folder(s) + inner


def place_glyph(s, kind):
    c = s["paper"]
    w = 1.5
    glyphs = {
        "downloads": f'<path d="M12 9.5v7M9 13.5l3 3 3-3" stroke="{c}" stroke-width="{w + 0.3}"/>\n',
        "documents": f'<path d="M8.5 11h7M8.5 13.5h7M8.5 16h5" stroke="{c}" stroke-width="{w}"/>\n',
        "pictures": (f'<path d="M7.5 17l3-3.5 2.5 2.5 1.5-1.5 2 2.5z" fill="{c}"/>\n'
                     f'<circle cx="14.5" cy="11" r="1.2" fill="{c}"/>\n'),
        "music": (f'<path d="M11 16.5V10l5-1.2v6" stroke="{c}" stroke-width="{w}"/>\n'
                  f'<circle cx="9.8" cy="16.5" r="1.4" fill="{c}"/><circle cx="14.8" cy="15" r="1.4" fill="{c}"/>\n'),
        "videos": (f'<rect x="7" y="10" width="8" height="6.5" rx="1" stroke="{c}" stroke-width="{w}"/>\n'
                   f'<path d="M15 12.2l2.5-1.5v4.6L15 13.8" stroke="{c}" stroke-width="{w}"/>\n'),
    }
    return place(s, glyphs[kind])


def file_kind(s, kind):
    colors = {"image": "#2E9E6B", "video": "#C2410C", "audio": "#7C3AED", "pdf": "#DC2626", "archive": "#B45309",
              "executable": "#0F766E", "text": "#2563EB"}
    labels = {"image": "IMG", "video": "VID", "audio": "AUD", "pdf": "PDF", "archive": "ZIP", "executable": "EXE",
              "text": "TXT"}
    color = colors[kind] if s is not STYLES["custom2"] else s["accent"]
    return page(s) + badge(s, labels[kind], color)


def extension(s, ext, color):
    return page(s) + badge(s, ext.upper()[:4], color)


# --- vocabulary -------------------------------------------------------------

TOP = {
    "sidebar": sidebar, "add": lambda s: f'<rect x="3.5" y="3.5" width="17" height="17" rx="2" fill="{s["fill"]}" {stroke(s)}/>\n' + plus(s),
    "search": magnifier, "clipboard": clipboard, "reservation": reservation,
    "paste-reserve-off": lambda s: paste(s, False), "paste-reserve-on": lambda s: paste(s, True),
    "sort-rules": sort_rules, "folder": folder, "batch-rename": batch_rename, "lan-collection": lan_collection,
    "log": log, "settings": gear, "pc": monitor,
}
PANEL = {
    "back": lambda s: arrow(s, "left"), "forward": lambda s: arrow(s, "right"), "up": lambda s: arrow(s, "up"),
    "pc": monitor, "refresh": refresh, "details": details, "list": bullets, "icon": grid,
    "select-all": select_all, "clear-selection": clear_selection, "delete": trash, "close": cross, "more": dots,
}
AUX = {"dock_return": dock_return}
SIDEBAR = {
    "pc": monitor, "drive": drive, "network": network, "folder": folder, "cloud": cloud, "home": home,
    "desktop": desktop, "usb": usb,
    "downloads": lambda s: place_glyph(s, "downloads"), "documents": lambda s: place_glyph(s, "documents"),
    "pictures": lambda s: place_glyph(s, "pictures"), "music": lambda s: place_glyph(s, "music"),
    "videos": lambda s: place_glyph(s, "videos"),
}
DEVICES = {"pc": monitor, "network": network, "drive": drive}
PLACES = {k: (lambda kind: (lambda s: place_glyph(s, kind)))(k)
          for k in ("downloads", "documents", "pictures", "music", "videos")}
FOLDERS = {"folder": folder, "folder-open": lambda s: folder(s, True)}
FILES = dict({"file": page}, **{k: (lambda kind: (lambda s: file_kind(s, kind)))(k)
                                for k in ("image", "video", "audio", "pdf", "archive", "executable", "text")})
EXTENSIONS = {"ts": "#C2410C", "m2ts": "#C2410C", "mp4": "#EA580C", "mkv": "#9A3412", "srt": "#2563EB"}
COMMON = {
    "info": lambda s: f'<circle cx="12" cy="12" r="9" fill="{s["fill"]}" {stroke(s, s["accent"])}/>\n<path d="M12 11v6M12 7.5h.01" {stroke(s, s["accent"], 2.2)}/>\n',
    "warning": lambda s: f'<path d="M12 3l9.5 17h-19z" fill="{s["fill"]}" {stroke(s, s["accent2"])}/>\n<path d="M12 10v4.5M12 17.5h.01" {stroke(s, s["accent2"], 2.2)}/>\n',
    "error": lambda s: f'<circle cx="12" cy="12" r="9" fill="{s["fill"]}" {stroke(s, "#DC2626")}/>\n<path d="M9 9l6 6M15 9l-6 6" {stroke(s, "#DC2626", 2)}/>\n',
}

FULL = {
    "main-window/top-toolbar": TOP, "file-panel/toolbar": PANEL, "auxiliary-panel": AUX,
    "main-window/left-sidebar": SIDEBAR, "file-items/devices": DEVICES, "file-items/places": PLACES,
    "file-items/folders": FOLDERS, "file-items/files": FILES, "common": COMMON,
}

SETS = {
    "default": dict(manifest={"id": "default", "name": "デフォルト"}, categories=FULL, extensions=True),
    "custom1": dict(manifest={"id": "custom1", "name": "カスタム1", "fallback": "default"}, categories=FULL,
                    extensions=True),
    "custom2": dict(manifest={"id": "custom2", "name": "カスタム2", "fallback": "custom1"},
                    categories={"main-window/top-toolbar": TOP, "file-panel/toolbar": PANEL}, extensions=False),
    "custom3": dict(manifest={"id": "custom3", "name": "カスタム3", "fallback": "default"},
                    categories={"file-items/folders": FOLDERS, "file-items/files": FILES,
                                "file-items/places": PLACES}, extensions=False),
}


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    for set_id, spec in SETS.items():
        style = STYLES[set_id]
        base = os.path.join(ROOT, set_id)
        write(os.path.join(base, "manifest.json"), json.dumps(spec["manifest"], ensure_ascii=False, indent=4) + "\n")
        for category, glyphs in spec["categories"].items():
            for key, draw in glyphs.items():
                write(os.path.join(base, category, key + ".svg"), svg(draw(style)))
        if spec["extensions"]:
            for ext, color in EXTENSIONS.items():
                write(os.path.join(base, "file-items", "extensions", ext + ".svg"), svg(extension(style, ext, color)))


if __name__ == "__main__":
    main()
