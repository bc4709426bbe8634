#!/usr/bin/python3
"""Reads an HLS playlist with GStreamer, seeks, and prints the video it decoded after the seek.

Usage: gst_hls_seek_reader.py URL SEEK_SECONDS PLAY_SECONDS [TIMEOUT_SECONDS]
       gst_hls_seek_reader.py --check   (exits 0 when it can run here, 2 when it cannot)

Prerolls the pipeline (uridecodebin, so hlsdemux and a decoder), makes a flushing accurate
seek to SEEK_SECONDS, then plays as fast as it decodes until PLAY_SECONDS of video came after
the target. Prints one JSON object on stdout:
  {"ok": true, "frames": [stream time in ns, ...], "errors": [...]}
and exits 0, or prints {"ok": false, ...} with what went wrong and exits 1. Exits 2 when the
Python GStreamer bindings are missing, 3 on bad arguments.
"""

import json
import sys

try:
    import gi

    gi.require_version("Gst", "1.0")
    from gi.repository import GLib, Gst
except (ImportError, ValueError) as error:
    print(json.dumps({"ok": False, "errors": ["no GStreamer bindings: %s" % error]}))
    sys.exit(2)


def main():
    if sys.argv[1:] == ["--check"]:
        Gst.init(None)
        needed = ("uridecodebin", "hlsdemux", "tsdemux", "fakesink")
        missing = [name for name in needed if not Gst.ElementFactory.find(name)]
        if missing:
            print("missing GStreamer elements: " + " ".join(missing), file=sys.stderr)
        return 2 if missing else 0
    if len(sys.argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 3
    url = sys.argv[1]
    target = int(float(sys.argv[2]) * Gst.SECOND)
    until = target + int(float(sys.argv[3]) * Gst.SECOND)
    timeout = float(sys.argv[4]) if len(sys.argv) == 5 else 20.0

    Gst.init(None)
    pipeline = Gst.Pipeline.new("reader")
    source = Gst.ElementFactory.make("uridecodebin", "source")
    video = Gst.ElementFactory.make("fakesink", "video")
    if not source or not video:
        print(json.dumps({"ok": False, "errors": ["uridecodebin or fakesink missing"]}))
        return 1
    source.set_property("uri", url)
    video.set_property("sync", False)
    video.set_property("signal-handoffs", True)
    pipeline.add(source)
    pipeline.add(video)

    state = {"frames": [], "errors": [], "seek": None, "done": False, "video": False}
    loop = GLib.MainLoop()

    def finish():
        state["done"] = True
        loop.quit()
        return False

    def on_pad(_element, pad):
        caps = pad.get_current_caps() or pad.query_caps(None)
        name = caps.get_structure(0).get_name() if caps and caps.get_size() else ""
        if name.startswith("video/") and not state["video"]:
            state["video"] = True
            pad.link(video.get_static_pad("sink"))
        else:
            # Sound and anything else: decoded and dropped, so they do not stall the stream.
            sink = Gst.ElementFactory.make("fakesink", None)
            sink.set_property("sync", False)
            sink.set_property("async", False)
            pipeline.add(sink)
            sink.sync_state_with_parent()
            pad.link(sink.get_static_pad("sink"))

    def on_buffer(_sink, buffer, pad):
        # Only frames of the segment the seek made count (not the preroll, nor what was on
        # its way when the seek flushed).
        segment = pad.get_sticky_event(Gst.EventType.SEGMENT, 0)
        if state["seek"] is None or not segment or segment.get_seqnum() != state["seek"]:
            return
        if buffer.pts == Gst.CLOCK_TIME_NONE:
            return
        position = segment.parse_segment().to_stream_time(Gst.Format.TIME, buffer.pts)
        state["frames"].append(position)
        if position >= until and not state["done"]:
            GLib.idle_add(finish)

    def on_message(_bus, message):
        if message.type == Gst.MessageType.ERROR:
            error, debug = message.parse_error()
            state["errors"].append("%s (%s)" % (error.message, debug))
            finish()
        elif message.type == Gst.MessageType.EOS:
            finish()
        elif (message.type == Gst.MessageType.ASYNC_DONE and message.src == pipeline
              and state["seek"] is None):
            # Prerolled: seek once, then play.
            flags = Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE
            seek = Gst.Event.new_seek(1.0, Gst.Format.TIME, flags, Gst.SeekType.SET, target,
                                      Gst.SeekType.NONE, -1)
            state["seek"] = seek.get_seqnum()
            if not pipeline.send_event(seek):
                state["errors"].append("seek refused")
                finish()
                return
            pipeline.set_state(Gst.State.PLAYING)

    def guarded(callback):
        # A fault in a callback ends the run with its message rather than a time-out.
        def call(*arguments):
            try:
                return callback(*arguments)
            except Exception as error:  # noqa: BLE001
                state["errors"].append("%s: %s" % (type(error).__name__, error))
                GLib.idle_add(finish)
            return None

        return call

    source.connect("pad-added", guarded(on_pad))
    video.connect("handoff", guarded(on_buffer))
    bus = pipeline.get_bus()
    bus.add_signal_watch()
    bus.connect("message", guarded(on_message))
    GLib.timeout_add(int(timeout * 1000), lambda: (state["errors"].append("timed out"), finish()))

    if pipeline.set_state(Gst.State.PAUSED) == Gst.StateChangeReturn.FAILURE:
        state["errors"].append("the pipeline does not start")
    else:
        loop.run()
    pipeline.set_state(Gst.State.NULL)

    ok = not state["errors"] and bool(state["frames"])
    if not state["frames"] and not state["errors"]:
        state["errors"].append("no video decoded after the seek")
    print(json.dumps({"ok": ok, "frames": state["frames"], "errors": state["errors"]}))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
