#!/usr/bin/python3
"""A UPnP media renderer that is strict about MIME types, as GUPnP-based renderers are.

Its ConnectionManager declares MPEG-TS only as video/mpeg (and MP4 as video/mp4); a
SetAVTransportURI whose DIDL-Lite protocolInfo names any other type is answered HTTP 500 with
UPnP error 714 "Illegal MIME-type". Once told to play, it really fetches the medium: the
Content-Type of the answer must be the type it was told, and an MPEG-TS body must keep its
0x47 sync byte every 188 bytes; the position advances with the bytes that arrive and the
renderer stops when the body ends.

Usage: strict_mime_renderer.py ADDRESS PORT NAME SECONDS [--no-protocol-info]
                                [--volume MIN:MAX:STEP:LEVEL]
SECONDS is the length of the medium: a renderer plays in real time, so it reports PLAYING
until that long after the start even when the body arrived sooner. --volume adds a
RenderingControl service whose description declares the Volume range MIN..MAX by STEP, at
LEVEL to begin with.
Prints "ready" once it listens, then one line per event ("accepted video/mpeg",
"refused video/mp2t", "played N bytes", "volume N", "bad ...").
"""

import html
import re
import socket
import struct
import sys
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ADDRESS, PORT, NAME, SECONDS = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
ANSWER_PROTOCOL_INFO = "--no-protocol-info" not in sys.argv
VOLUME = None
if "--volume" in sys.argv:
    VOLUME = [int(part) for part in sys.argv[sys.argv.index("--volume") + 1].split(":")]
# Each renderer its own device id, as real devices have: two that shared one would be one
# device moving between two addresses to a control point.
UUID = f"uuid:5d0c1a1e-7a3c-4f7e-9a57-{PORT:012d}"
SINK = "http-get:*:video/mpeg:*,http-get:*:video/mp4:*,http-get:*:audio/mpeg:*"
ACCEPTED = {"video/mpeg", "video/mp4", "audio/mpeg"}

RENDERING_CONTROL = "" if VOLUME is None else (
    "<service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:RenderingControl</serviceId><SCPDURL>/rc.xml</SCPDURL>"
    "<controlURL>/ctl/RC</controlURL><eventSubURL>/evt/RC</eventSubURL></service>\n")
RENDERING_CONTROL_SCPD = "" if VOLUME is None else f"""<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<actionList/><serviceStateTable>
<stateVariable sendEvents="no"><name>Mute</name><dataType>boolean</dataType></stateVariable>
<stateVariable sendEvents="no"><name>Volume</name><dataType>ui2</dataType><allowedValueRange>
<minimum>{VOLUME[0]}</minimum><maximum>{VOLUME[1]}</maximum><step>{VOLUME[2]}</step>
</allowedValueRange></stateVariable></serviceStateTable></scpd>"""

DESCRIPTION = f"""<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>
<friendlyName>{NAME}</friendlyName><modelName>Strict MIME renderer</modelName><UDN>{UUID}</UDN>
<serviceList>
<service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>
<serviceId>urn:upnp-org:serviceId:ConnectionManager</serviceId><SCPDURL>/cm.xml</SCPDURL>
<controlURL>/ctl/CM</controlURL><eventSubURL>/evt/CM</eventSubURL></service>
<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>
<serviceId>urn:upnp-org:serviceId:AVTransport</serviceId><SCPDURL>/avt.xml</SCPDURL>
<controlURL>/ctl/AVT</controlURL><eventSubURL>/evt/AVT</eventSubURL></service>
{RENDERING_CONTROL}</serviceList></device></root>"""

state = {"uri": None, "mime": None, "transport": "NO_MEDIA_PRESENT", "status": "OK",
         "bytes": 0, "started": None, "generation": 0,
         "volume": VOLUME[3] if VOLUME else None}
lock = threading.Lock()


def say(line):
    print(line, flush=True)


def envelope(action, service, body):
    return (f'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            f's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            f'<u:{action}Response xmlns:u="{service}">{body}</u:{action}Response></s:Body></s:Envelope>')


def fault(code, description):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
            '<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>'
            '<detail><UPnPError xmlns="urn:schemas-upnp-org:control-1-0">'
            f'<errorCode>{code}</errorCode><errorDescription>{description}</errorDescription>'
            '</UPnPError></detail></s:Fault></s:Body></s:Envelope>')


def fmt(seconds):
    seconds = int(seconds)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


def play(uri, mime, generation):
    """Fetches the medium as a renderer does; judges what it receives."""
    try:
        with urllib.request.urlopen(uri, timeout=20) as answer:
            served = answer.headers.get("Content-Type", "")
            if served.split(";")[0].strip().lower() != mime:
                say(f"bad content-type {served} for {mime}")
                with lock:
                    state["status"] = "ERROR_OCCURRED"
                return
            offset = 0
            pending = b""
            while True:
                chunk = answer.read(65536)
                if not chunk:
                    break
                with lock:
                    if state["generation"] != generation:
                        return
                    state["bytes"] += len(chunk)
                if mime == "video/mpeg":
                    pending += chunk
                    while len(pending) >= 188:
                        if pending[0] != 0x47:
                            say(f"bad sync at {offset}")
                            with lock:
                                state["status"] = "ERROR_OCCURRED"
                            return
                        pending = pending[188:]
                        offset += 188
        with lock:
            started = state["started"]
        if started is not None:
            time.sleep(max(0.0, started + SECONDS - time.monotonic()))
        with lock:
            if state["generation"] == generation:
                say(f"played {state['bytes']} bytes")
                state["transport"] = "STOPPED"
    except Exception as error:  # the renderer's view of a failed fetch
        say(f"bad fetch {error}")
        with lock:
            state["status"] = "ERROR_OCCURRED"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="text/xml; charset=\"utf-8\""):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/description.xml":
            self.reply(200, DESCRIPTION)
        elif self.path == "/rc.xml" and VOLUME is not None:
            self.reply(200, RENDERING_CONTROL_SCPD)
        else:
            self.reply(404, "")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        action = self.headers.get("SOAPACTION", "").strip('"').split("#")[-1]
        if self.path == "/ctl/CM" and action == "GetProtocolInfo":
            if not ANSWER_PROTOCOL_INFO:
                self.reply(500, fault(401, "Invalid Action"))
                return
            say("protocol info asked")
            service = "urn:schemas-upnp-org:service:ConnectionManager:1"
            self.reply(200, envelope(action, service, f"<Source></Source><Sink>{SINK}</Sink>"))
            return
        if self.path == "/ctl/RC" and VOLUME is not None:
            service = "urn:schemas-upnp-org:service:RenderingControl:1"
            with lock:
                if action == "SetVolume":
                    level = int(re.search(r"<DesiredVolume>(-?\d+)</DesiredVolume>", body).group(1))
                    if not VOLUME[0] <= level <= VOLUME[1]:
                        say(f"bad volume {level}")
                        self.reply(500, fault(402, "Invalid Args"))
                        return
                    state["volume"] = level
                    say(f"volume {level}")
                    self.reply(200, envelope(action, service, ""))
                elif action == "GetVolume":
                    self.reply(200, envelope(action, service,
                                             f"<CurrentVolume>{state['volume']}</CurrentVolume>"))
                elif action == "GetMute":
                    self.reply(200, envelope(action, service, "<CurrentMute>0</CurrentMute>"))
                else:
                    self.reply(500, fault(401, "Invalid Action"))
            return
        service = "urn:schemas-upnp-org:service:AVTransport:1"
        with lock:
            if action == "SetAVTransportURI":
                uri = html.unescape(re.search(r"<CurrentURI>(.*?)</CurrentURI>", body, re.S).group(1))
                metadata = html.unescape(re.search(r"<CurrentURIMetaData>(.*?)</CurrentURIMetaData>",
                                                   body, re.S).group(1))
                info = re.search(r'protocolInfo="([^"]*)"', metadata).group(1).split(":")
                mime = info[2].lower()
                if mime not in ACCEPTED:
                    say(f"refused {mime}")
                    self.reply(500, fault(714, "Illegal MIME-type"))
                    return
                say(f"accepted {mime}")
                state.update(uri=uri, mime=mime, transport="STOPPED", status="OK", bytes=0,
                             started=None)
                state["generation"] += 1
                self.reply(200, envelope(action, service, ""))
            elif action == "Play":
                if state["uri"] and state["started"] is None:
                    state["started"] = time.monotonic()
                    state["transport"] = "PLAYING"
                    threading.Thread(target=play, daemon=True,
                                     args=(state["uri"], state["mime"], state["generation"])).start()
                self.reply(200, envelope(action, service, ""))
            elif action == "Stop":
                state["generation"] += 1
                state.update(transport="STOPPED", started=None)
                self.reply(200, envelope(action, service, ""))
            elif action == "GetTransportInfo":
                self.reply(200, envelope(action, service,
                                         f"<CurrentTransportState>{state['transport']}</CurrentTransportState>"
                                         f"<CurrentTransportStatus>{state['status']}</CurrentTransportStatus>"
                                         "<CurrentSpeed>1</CurrentSpeed>"))
            elif action == "GetPositionInfo":
                # A renderer plays what has arrived: the position follows the bytes.
                position = fmt(time.monotonic() - state["started"]) if state["started"] else "0:00:00"
                if state["bytes"] == 0:
                    position = "0:00:00"
                self.reply(200, envelope(action, service,
                                         f"<Track>1</Track><TrackDuration>0:00:00</TrackDuration>"
                                         f"<RelTime>{position}</RelTime><AbsTime>{position}</AbsTime>"))
            else:
                self.reply(200, envelope(action, service, ""))


def answer_searches():
    """Answers SSDP searches for renderers with the description's location."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", 1900))
    membership = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(ADDRESS))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    while True:
        data, sender = sock.recvfrom(4096)
        text = data.decode("utf-8", "replace")
        if not text.startswith("M-SEARCH"):
            continue
        target = re.search(r"(?im)^ST:\s*(\S+)", text)
        target = target.group(1) if target else "ssdp:all"
        answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
                  f"LOCATION: http://{ADDRESS}:{PORT}/description.xml\r\nSERVER: Linux UPnP/1.0 strict/1.0\r\n"
                  f"ST: {target}\r\nUSN: {UUID}::{target}\r\n\r\n")
        sock.sendto(answer.encode(), sender)


server = ThreadingHTTPServer((ADDRESS, PORT), Handler)
threading.Thread(target=answer_searches, daemon=True).start()
say("ready")
server.serve_forever()
