#!/usr/bin/python3
"""A real mDNS/DNS-SD responder (python3-zeroconf) for the discovery tests.

Usage: mdns_responder.py ADDRESS
Binds to the interface that holds ADDRESS and reads one JSON command per line on standard
input:
  {"op": "register", "type": "_googlecast._tcp", "name": "...", "port": 8009,
   "host": "tv.local.", "address": "10.200.1.1", "txt": {"fn": "Living Room TV"}}
  {"op": "unregister", "name": "..."}     (sends the goodbye packets)
  {"op": "quit"}
Prints "ready", then "registered NAME" / "unregistered NAME" once each step is done.
"""
import json
import socket
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf


def main():
    zc = Zeroconf(interfaces=[sys.argv[1]], ip_version=IPVersion.V4Only)
    services = {}
    print("ready", flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        command = json.loads(line)
        op = command["op"]
        if op == "register":
            service_type = command["type"].rstrip(".") + ".local."
            info = ServiceInfo(
                service_type,
                command["name"] + "." + service_type,
                addresses=[socket.inet_aton(command["address"])],
                port=command["port"],
                properties=command.get("txt", {}),
                server=command["host"],
            )
            zc.register_service(info, allow_name_change=False)
            services[command["name"]] = info
            print("registered " + command["name"], flush=True)
        elif op == "unregister":
            info = services.pop(command["name"])
            zc.unregister_service(info)
            print("unregistered " + command["name"], flush=True)
        elif op == "quit":
            break
    zc.close()


if __name__ == "__main__":
    main()
