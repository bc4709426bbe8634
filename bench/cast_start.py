#!/usr/bin/python3
"""Cast-start rounds, run inside the caster's network namespace by cast_start.sh.

One long-lived process: it starts each contender as a child process, polls the renderer's
GetPositionInfo over one kept-alive HTTP connection every 20 ms, and stops the clock when the
reported position passes 1 s (a renderer reports PLAYING before it has fetched a byte, so
the position is what a user waits for). Rounds alternate between the contenders:

  lumivane  `lumivane-cli cast FILE --to NAME` (verbose, so its "Récepteur choisi" log line
            marks the target resolved);
  lumivane-p  the same with `--protocol dlna` (no second left for a receiver of that name
            over a protocol that comes first);
  peer      a control point written by hand (cast_start_peer.py): one M-SEARCH with the
            same MX, the first answer, its description read, SetAVTransportURI and Play;
  hand      the renderer fed by hand, without discovery: SetAVTransportURI and Play.

Prints, for each contender, the medians and spreads (min-max) from process start and from
target resolved to position 1 s, and the ratios that matter.
"""

import http.client
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

SERVICE = "urn:schemas-upnp-org:service:AVTransport:1"


class Renderer:
    def __init__(self, control_url):
        url = urllib.parse.urlsplit(control_url)
        self.host, self.port, self.path = url.hostname, url.port, url.path
        self.connection = None

    def soap(self, action, arguments=""):
        body = (
            '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"'
            ' s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            f'<u:{action} xmlns:u="{SERVICE}"><InstanceID>0</InstanceID>{arguments}</u:{action}>'
            "</s:Body></s:Envelope>"
        ).encode()
        headers = {
            "Content-Type": 'text/xml; charset="utf-8"',
            "SOAPACTION": f'"{SERVICE}#{action}"',
        }
        for _ in range(2):
            try:
                if self.connection is None:
                    self.connection = http.client.HTTPConnection(self.host, self.port, timeout=5)
                self.connection.request("POST", self.path, body, headers)
                return self.connection.getresponse().read().decode("utf-8", "replace")
            except (OSError, http.client.HTTPException):
                self.connection = None
        return ""

    def position(self):
        answer = self.soap("GetPositionInfo")
        match = re.search(r"<RelTime>(\d+):(\d+):(\d+(?:\.\d+)?)</RelTime>", answer)
        if not match:
            return 0.0
        h, m, s = match.groups()
        return int(h) * 3600 + int(m) * 60 + float(s)

    def state(self):
        match = re.search(r"<CurrentTransportState>(\w+)<", self.soap("GetTransportInfo"))
        return match.group(1) if match else ""

    def stop(self):
        self.soap("Stop")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.state() not in ("STOPPED", "NO_MEDIA_PRESENT"):
            time.sleep(0.05)

    def wait_position(self, limit, seconds=1.0):
        # A stopped renderer may go on reporting the last medium's position until a new one
        # plays: only a position that was seen below the mark and then passed it counts.
        deadline = time.monotonic() + limit
        seen_below = False
        while time.monotonic() < deadline:
            position = self.position()
            if position < seconds:
                seen_below = True
            elif seen_below:
                return time.monotonic()
            time.sleep(0.02)
        return None


def watch_lines(stream, marker, found):
    """Stamps the first line of `stream` containing `marker`, and drains the rest."""
    tail = found.setdefault("tail", [])
    for raw in stream:
        if marker in raw and "resolved" not in found:
            found["resolved"] = time.monotonic()
        tail.append(raw.rstrip())
        del tail[:-5]


def run_child(renderer, command, marker, env):
    renderer.stop()
    found = {}
    start = time.monotonic()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=env, errors="replace")
    reader = threading.Thread(target=watch_lines, args=(child.stderr, marker, found))
    reader.start()
    playing = renderer.wait_position(40)
    child.send_signal(signal.SIGINT)
    try:
        child.wait(15)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    reader.join(5)
    if playing is None or "resolved" not in found:
        print(f"round failed: {command[0]} {command[1]}: " + " | ".join(found.get("tail", [])),
              file=sys.stderr)
        return None
    return playing - start, playing - found["resolved"]


def run_hand(renderer, media_url):
    renderer.stop()
    start = time.monotonic()
    renderer.soap("SetAVTransportURI",
                  f"<CurrentURI>{media_url}</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>")
    renderer.soap("Play", "<Speed>1</Speed>")
    playing = renderer.wait_position(40)
    if playing is None:
        return None
    return playing - start, playing - start


def run_ttfb(media_path):
    """Raw `ffmpeg -c copy -f mpegts`: from its start to the first byte it writes."""
    start = time.monotonic()
    ffmpeg = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", media_path,
                               "-c", "copy", "-f", "mpegts", "pipe:1"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    first = ffmpeg.stdout.read(1)
    elapsed = time.monotonic() - start
    ffmpeg.kill()
    ffmpeg.wait()
    return (elapsed, elapsed) if first else None


def summary(values):
    if not values:
        return "n/a"
    return f"{statistics.median(values):6.3f} s ({min(values):.3f}-{max(values):.3f})"


def main():
    cli, peer, control_url, name, media_dir, media_file, media_url, rounds = sys.argv[1:9]
    rounds = int(rounds)
    renderer = Renderer(control_url)
    env = dict(os.environ)
    env.pop("QT_LOGGING_RULES", None)
    if media_file.endswith(".mkv"):
        return main_live(cli, peer, renderer, name, media_dir, media_file, media_url, rounds, env,
                         sys.argv[9])
    contenders = {
        "lumivane": lambda: run_child(
            renderer, [cli, "cast", "--verbose", os.path.join(media_dir, media_file), "--to", name,
                       "--discover-seconds", "15"], "Récepteur choisi", env),
        # The same with the protocol given: no second left for a receiver of the same name
        # over a protocol that comes before DLNA.
        "lumivane-p": lambda: run_child(
            renderer, [cli, "cast", "--verbose", os.path.join(media_dir, media_file), "--to", name,
                       "--protocol", "dlna", "--discover-seconds", "15"], "Récepteur choisi", env),
        "peer": lambda: run_child(
            renderer, ["/usr/bin/python3", peer, name, media_url], "resolved", env),
        "hand": lambda: run_hand(renderer, media_url),
    }
    results = {key: [] for key in contenders}
    failures = {key: 0 for key in contenders}
    for _ in range(rounds):
        for key, run in contenders.items():
            outcome = run()
            if outcome is None:
                failures[key] += 1
            else:
                results[key].append(outcome)
    renderer.stop()

    print(f"{media_file}: {rounds} alternating rounds, time to the renderer's position 1 s,"
          " median (min-max)")
    for key in contenders:
        fromStart = [r[0] for r in results[key]]
        fromResolved = [r[1] for r in results[key]]
        print(f"  {key:10s} from process start {summary(fromStart)}   from target resolved"
              f" {summary(fromResolved)}   failed rounds {failures[key]}")
    med = {key: (statistics.median([r[0] for r in results[key]]) if results[key] else None,
                 statistics.median([r[1] for r in results[key]]) if results[key] else None)
           for key in contenders}
    if med["lumivane"][0] and med["peer"][0]:
        print(f"  ratio from process start, lumivane / peer:     {med['lumivane'][0] / med['peer'][0]:.2f}")
    if med["lumivane-p"][0] and med["peer"][0]:
        print(f"  ratio from process start, lumivane --protocol dlna / peer: {med['lumivane-p'][0] / med['peer'][0]:.2f}")
    if med["lumivane"][1] and med["hand"][1]:
        print(f"  ratio from target resolved, lumivane / hand:   {med['lumivane'][1] / med['hand'][1]:.2f}")


def main_live(cli, peer, renderer, name, media_dir, media_file, live_url, rounds, env, mp4_url):
    """The MKV case: a renderer that does not declare Matroska, so lumivane-cli sends it over
    its live MPEG-TS stream; against the control point fed the same file through a live
    `ffmpeg -c copy -f mpegts` (bench/live_ts_serve.py), the control point with the MP4, and
    raw ffmpeg's time to first byte, rounds alternating."""
    media_path = os.path.join(media_dir, media_file)
    contenders = {
        "lumivane": lambda: run_child(
            renderer, [cli, "cast", "--verbose", media_path, "--to", name,
                       "--discover-seconds", "15"], "Récepteur choisi", env),
        "peer-live": lambda: run_child(
            renderer, ["/usr/bin/python3", peer, name, live_url], "resolved", env),
        "peer-mp4": lambda: run_child(
            renderer, ["/usr/bin/python3", peer, name, mp4_url], "resolved", env),
        "ffmpeg-ttfb": lambda: run_ttfb(media_path),
    }
    results = {key: [] for key in contenders}
    failures = {key: 0 for key in contenders}
    for _ in range(rounds):
        for key, run in contenders.items():
            outcome = run()
            if outcome is None:
                failures[key] += 1
            else:
                results[key].append(outcome)
    renderer.stop()
    print(f"{media_file} over the live stream: {rounds} alternating rounds, time to the"
          " renderer's position 1 s (ffmpeg: to its first byte), median (min-max)")
    for key in contenders:
        print(f"  {key:11s} from process start {summary([r[0] for r in results[key]])}"
              f"   from target resolved {summary([r[1] for r in results[key]])}"
              f"   failed rounds {failures[key]}")
    med = {key: statistics.median([r[0] for r in results[key]]) if results[key] else None
           for key in contenders}
    if med["lumivane"] and med["peer-live"]:
        print(f"  ratio lumivane / control point fed by a live ffmpeg: {med['lumivane'] / med['peer-live']:.2f}")
    if med["lumivane"] and med["peer-mp4"] and med["ffmpeg-ttfb"]:
        bound = 1.3 * med["peer-mp4"] + med["ffmpeg-ttfb"]
        print(f"  lumivane {med['lumivane']:.3f} s against 1.3 x control point (MP4) + ffmpeg's"
              f" first byte = {bound:.3f} s: ratio {med['lumivane'] / (med['peer-mp4'] + med['ffmpeg-ttfb']):.2f}"
              " to (control point + first byte)")


if __name__ == "__main__":
    main()
