#!/usr/bin/python3
"""Finds the tray picture drawn in a screenshot of the panel.

Usage: icon_drawn.py BEFORE.png NOW.png TRAY.png [--grab COMMAND]
With --grab, COMMAND (a shell line) takes NOW.png first. The pixels that changed from BEFORE
must form an icon-sized patch whose colours are mostly the picture's own (scaled by the
panel, so compared coarsely). Prints the patch's centre "X Y" and exits 0; else 1 with why.
"""
import subprocess
import sys


def pixels(path, alpha=False):
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    w, h = map(int, size.stdout.split()[:2])
    fmt = "rgba:-" if alpha else "rgb:-"
    raw = subprocess.run(["convert", path, "-depth", "8", fmt], capture_output=True, check=True).stdout
    n = 4 if alpha else 3
    return w, h, [tuple(raw[i:i + n]) for i in range(0, len(raw), n)]


def coarse(p):
    return (p[0] >> 5, p[1] >> 5, p[2] >> 5)


def main(argv):
    if "--grab" in argv:
        i = argv.index("--grab")
        subprocess.run(argv[i + 1], shell=True, check=True)
        argv = argv[:i] + argv[i + 2:]
    before, now, tray = argv[1:4]
    w, h, a = pixels(before)
    w2, h2, b = pixels(now)
    if (w, h) != (w2, h2):
        print("screenshots differ in size")
        return 1
    _, _, icon = pixels(tray, alpha=True)
    palette = {coarse(p) for p in icon if p[3] > 200}
    changed = [(i % w, i // w) for i in range(len(a)) if a[i] != b[i]]
    if not changed:
        print("nothing new drawn in the panel")
        return 1
    xs = sorted(x for x, _ in changed)
    ys = sorted(y for _, y in changed)
    # The icon's patch: around the median of the changed pixels, so a redrawn clock elsewhere
    # does not stretch it.
    cx, cy = xs[len(xs) // 2], ys[len(ys) // 2]
    patch = [(x, y) for x, y in changed if abs(x - cx) <= 24 and abs(y - cy) <= 24]
    px = [x for x, _ in patch]
    py = [y for _, y in patch]
    pw, ph = max(px) - min(px) + 1, max(py) - min(py) + 1
    own = sum(1 for x, y in patch if coarse(b[y * w + x]) in palette)
    share = own / len(patch)
    if not (8 <= pw <= 48 and 8 <= ph <= 48) or share < 0.5:
        print("patch %dx%d at %d,%d with %.0f%% of the picture's colours" % (pw, ph, cx, cy, share * 100))
        return 1
    print("%d %d" % ((min(px) + max(px)) // 2, (min(py) + max(py)) // 2))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
