#!/usr/bin/python3
"""A DLNA control point written by hand, the peer of the cast-start benchmark: one M-SEARCH
with MX 3 (as lumivane-cli sends), the first answer, its description read, then
SetAVTransportURI and Play. Writes "resolved" on standard error once it knows the control
URL. Usage: cast_start_peer.py NAME MEDIA_URL"""

import re
import socket
import sys
import urllib.parse
import urllib.request

SERVICE = "urn:schemas-upnp-org:service:AVTransport:1"


def soap(control, action, arguments):
    body = (
        '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"'
        ' s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
        f'<u:{action} xmlns:u="{SERVICE}"><InstanceID>0</InstanceID>{arguments}</u:{action}>'
        "</s:Body></s:Envelope>"
    ).encode()
    request = urllib.request.Request(control, data=body, headers={
        "Content-Type": 'text/xml; charset="utf-8"', "SOAPACTION": f'"{SERVICE}#{action}"'})
    urllib.request.urlopen(request, timeout=5).read()


def main():
    _name, media_url = sys.argv[1:3]
    search = ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
              "MX: 3\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n").encode()
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    udp.settimeout(10)
    udp.sendto(search, ("239.255.255.250", 1900))
    while True:
        answer = udp.recv(8192).decode("utf-8", "replace")
        match = re.search(r"^location:\s*(\S+)", answer, re.IGNORECASE | re.MULTILINE)
        if match:
            location = match.group(1)
            break
    description = urllib.request.urlopen(location, timeout=5).read().decode("utf-8", "replace")
    control = None
    for service in re.findall(r"<service>(.*?)</service>", description, re.DOTALL):
        if "AVTransport" in service:
            path = re.search(r"<controlURL>\s*(.*?)\s*</controlURL>", service).group(1)
            control = urllib.parse.urljoin(location, path)
    print("resolved", file=sys.stderr, flush=True)
    soap(control, "SetAVTransportURI",
         f"<CurrentURI>{media_url}</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>")
    soap(control, "Play", "<Speed>1</Speed>")


if __name__ == "__main__":
    main()
