#!/usr/bin/python3
"""Tap-to-playing rounds of the window, run inside the window's network namespace by
window_tap.sh. Each round alternates between:

  lumivane  the window started with the MP4 as its argument (fresh playlist, the home and its
            caches kept across rounds, as on a user's machine); once it is mapped, the file
            probed and the renderer listed (it is the only one, so it is selected), a click on
            the control bar's play button (xdotool) starts the clock;
  hand      the renderer fed by hand without discovery: SetAVTransportURI and Play.

Both stop when the renderer's reported position passes 1 s (polled every 20 ms over one
connection, as in cast_start.py). Prints medians, spreads and the ratio.
Usage: window_tap.py PROGRAM CONTROL_URL MEDIA_PATH MEDIA_URL HOME ROUNDS"""
import glob
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cast_start import Renderer, run_hand, summary  # noqa: E402


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True).stdout


def run_window(renderer, program, media_path, home):
    renderer.stop()
    for stale in glob.glob(os.path.join(home, ".local/share/*/playlist.json*")):
        os.remove(stale)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config",
               XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_RUNTIME_DIR=f"{home}/run")
    env.pop("QT_LOGGING_RULES", None)
    app = subprocess.Popen([program, media_path], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not window:
            window = xdotool("search", "--onlyvisible", "--pid", str(app.pid)).split()
            time.sleep(0.05)
        probed = False
        while time.monotonic() < deadline and not probed:
            for path in glob.glob(os.path.join(home, ".local/share/*/playlist.json")):
                with open(path, encoding="utf-8", errors="replace") as handle:
                    probed = probed or '"durationMs"' in handle.read()
            time.sleep(0.05)
        if not window or not probed:
            print("round failed: the window did not map or probe", file=sys.stderr)
            return None
        # The renderer answers the first search within milliseconds here; leave the window
        # a moment to list and select it, as a person looks before tapping.
        time.sleep(1.5)
        geometry = dict(line.split("=") for line in
                        xdotool("getwindowgeometry", "--shell", window[0]).split())
        x = int(geometry["X"]) + int(geometry["WIDTH"]) - 94
        y = int(geometry["Y"]) + int(geometry["HEIGHT"]) - 50
        xdotool("mousemove", str(x), str(y))
        start = time.monotonic()
        xdotool("click", "1")
        playing = renderer.wait_position(30)
        if playing is None:
            print(f"round failed: the renderer never passed 1 s (clicked at {x},{y};"
                  f" renderer state {renderer.state()!r})", file=sys.stderr)
            if os.environ.get("TAP_SHOT"):
                subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f",
                                "x11grab", "-video_size", "1280x800", "-i",
                                os.environ["DISPLAY"], "-frames:v", "1", os.environ["TAP_SHOT"]])
            return None
        return playing - start
    finally:
        # The renderer first, so that it does not lose the server in the middle of a fetch.
        renderer.stop()
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()


def main():
    program, control_url, media_path, media_url, home, rounds = sys.argv[1:7]
    renderer = Renderer(control_url)
    results = {"lumivane": [], "hand": []}
    failures = {"lumivane": 0, "hand": 0}
    run_window(renderer, program, media_path, home)  # warms the home's caches, untimed
    for _ in range(int(rounds)):
        for key in results:
            outcome = (run_window(renderer, program, media_path, home) if key == "lumivane"
                       else run_hand(renderer, media_url))
            if outcome is None:
                failures[key] += 1
            else:
                results[key].append(outcome if key == "lumivane" else outcome[0])
    renderer.stop()
    print(f"{rounds} alternating rounds, tap (or SetAVTransportURI) to the renderer's position"
          " 1 s, median (min-max)")
    for key, values in results.items():
        print(f"  {key:9s} {summary(values)}   failed rounds {failures[key]}")
    if results["lumivane"] and results["hand"]:
        print(f"  ratio window tap / renderer fed by hand: "
              f"{statistics.median(results['lumivane']) / statistics.median(results['hand']):.2f}")


if __name__ == "__main__":
    main()
