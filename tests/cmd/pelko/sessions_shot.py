#!/usr/bin/env python3
"""The README's picture of an agent session with its diff, taken from the real program.

Run under a test display, for example:
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" python3 tests/cmd/pelko/sessions_shot.py \
      build/default/src/cmd/pelko/pelko docs/sessions.png

It makes a small repository, starts the program on it with the state probe (PELKO_TEST_PROBE),
opens the sessions sidebar from the command palette, types "Agent fix", clicks "New isolated
session", chooses the "Custom" agent, enters a POSIX script as its command, launches it and waits
until its changes are in the diff pane; then it writes the window's pixels as a PNG. Every control
is found through the boxes the probe reports, never by fixed pixels; every wait polls the probe
with a deadline.
"""
import ctypes
import ctypes.util
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

LIMIT = 30.0


def until(pred, limit=LIMIT):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        got = pred()
        if got:
            return got
        time.sleep(0.05)
    raise SystemExit("timed out")


def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def git(repo, *args):
    env = dict(os.environ, GIT_AUTHOR_NAME="Ada", GIT_AUTHOR_EMAIL="ada@example.com",
               GIT_COMMITTER_NAME="Ada", GIT_COMMITTER_EMAIL="ada@example.com")
    subprocess.run(["git", "-C", repo, *args], check=True, env=env, capture_output=True)


FILES = {
    "README.md": "# greeter\n\nSays hello.\n",
    "src/greet.py": "def greet(name):\n    return 'hello ' + name\n\n\nif __name__ == '__main__':\n    print(greet('world'))\n",
    "src/util.py": "def shout(text):\n    return text.upper()\n",
    "notes.txt": "old notes\n",
}

AGENT = r"""#!/bin/sh
echo "Reading the code..."
cat > src/greet.py <<'EOF'
def greet(name, punctuation='!'):
    '''Greets someone by name.'''
    return f'Hello, {name}{punctuation}'


if __name__ == '__main__':
    print(greet('world'))
EOF
printf 'def shout(text):\n    return text.upper() + "!"\n' > src/util.py
cat > tests_greet.py <<'EOF'
from src.greet import greet


def test_greet():
    assert greet('Ada') == 'Hello, Ada!'
EOF
rm notes.txt
echo "Edited 2 files, added tests_greet.py, removed notes.txt."
printf '\033]777;notify;Agent;done\a'
"""


class Program:
    def __init__(self, exe, repo, state, probe):
        self.probe = probe
        env = dict(os.environ, PELKO_TEST_PROBE=probe, NAVO_SCALE="1", SHELL="/bin/sh")
        self.proc = subprocess.Popen([exe, "-state", state, "-repo", repo], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def doc(self):
        try:
            with open(self.probe) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def session(self):
        d = self.doc()
        return d["sessions"][0] if d and d.get("sessions") else None

    def status(self):
        d = self.doc()
        return d.get("windowStatus", "") if d else ""

    def window(self):
        out = until(lambda: xdo("search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                                "--name", "^Pelko Code$").strip())
        return out.splitlines()[0]

    def targets(self):
        d = self.doc()
        return d["sessionControls"]["targets"] if d and "sessionControls" in d else {}

    def click_box(self, box):
        w = self.window()
        x, y = round(box[0] + box[2] / 2), round(box[1] + box[3] / 2)
        xdo("windowactivate", "--sync", w)
        xdo("mousemove", "--window", w, str(x), str(y))
        xdo("click", "1")

    def click(self, text):
        self.click_box(until(lambda: self.targets().get(text)))

    def type_into(self, index, text):
        def box():
            d = self.doc()
            inputs = d["sessionControls"]["inputs"] if d and "sessionControls" in d else []
            return inputs[index] if len(inputs) > index else None
        self.click_box(until(box))
        xdo("key", "ctrl+a")
        xdo("type", "--delay", "30", text)

    def palette(self, command, pred):
        for _ in range(4):
            w = self.window()
            xdo("windowactivate", "--sync", w)
            xdo("key", "--window", w, "Escape")
            xdo("key", "--window", w, "ctrl+shift+p")
            xdo("type", "--delay", "30", command)
            xdo("key", "--window", w, "Return")
            try:
                return until(pred, 5)
            except SystemExit:
                pass
        raise SystemExit("palette: " + command)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def shoot(window, path):
    geo = xdo("getwindowgeometry", "--shell", window)
    g = dict(line.split("=") for line in geo.split())
    x0, y0, w, h = int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    d = x.XOpenDisplay(None)
    img = ctypes.cast(x.XGetImage(d, x.XDefaultRootWindow(d), x0, y0, w, h, 0xFFFFFFFF, 2),
                      ctypes.POINTER(XImage)).contents
    raw = ctypes.string_at(img.data, img.bytes_per_line * h)
    rows = bytearray()
    for r in range(h):
        line = raw[r * img.bytes_per_line: r * img.bytes_per_line + w * 4]
        px = bytearray(w * 3)
        px[0::3], px[1::3], px[2::3] = line[2::4], line[1::4], line[0::4]
        rows += b"\0" + px

    def chunk(t, b):
        return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    exe, out = sys.argv[1], sys.argv[2]
    top = tempfile.mkdtemp(prefix="sessions-shot-")
    repo = os.path.join(top, "greeter")
    for name, text in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(repo, name)), exist_ok=True)
        with open(os.path.join(repo, name), "w") as f:
            f.write(text)
    git(repo, "init", "-q", "-b", "main")
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "greeter")
    script = os.path.join(top, "agent.sh")
    with open(script, "w") as f:
        f.write(AGENT)
    os.chmod(script, 0o755)

    p = Program(exe, repo, os.path.join(top, "state"), os.path.join(top, "probe.json"))
    try:
        until(lambda: (p.doc() or {}).get("project") == repo)
        p.palette("Toggle Sessions", lambda: "New isolated session" in p.targets())
        p.type_into(0, "Agent fix")
        p.click("New isolated session")
        until(lambda: p.status().startswith("Session created from HEAD."))
        for _ in range(4):
            if (p.session() or {}).get("agentID") == "custom":
                break
            shown = [n for n in ("Claude Code", "Codex", "Custom") if n in p.targets()]
            p.click(shown[-1])
            xdo("key", "End")
            xdo("key", "Return")
            try:
                until(lambda: p.status() == "Agent selection saved.", 3)
            except SystemExit:
                pass
        p.click("Launch agent")
        until(lambda: p.status() == "Configure this agent's launch command first.")
        p.type_into(1, script)
        p.click("Save command")
        until(lambda: p.status().startswith("Launch command saved."))
        p.click("Launch agent")
        until(lambda: (p.session() or {}).get("message") == "Process exited (0)")
        # The agent's changes delivered (the diff has lines beyond "No changes in this session."),
        # then one quiet second with no newer delivery, so the pane shows the last one.
        until(lambda: (p.session() or {}).get("lines", 0) > 10)
        while True:
            rev = p.session()["revision"]
            time.sleep(1.0)
            if p.session()["revision"] == rev:
                break
        shoot(p.window(), out)
    finally:
        p.stop()
    print("wrote", out)


if __name__ == "__main__":
    main()
