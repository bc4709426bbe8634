#!/usr/bin/python3
"""A real mDNS/DNS-SD responder (python3-zeroconf) for the discovery tests.

Usage: mdns_responder.py ADDRESS
Binds to the interface that holds ADDRESS and reads one JSON command per line on standard
input:
  {"op": "register", "type": "_googlecast._tcp", "name": "...", "port": 8009,
   "host": "tv.local.", "address": "10.200.1.1", "txt": {"fn": "Living Room TV"}}
  {"op": "answer_late", "delay_ms": 100, ...the keys of register}
        (announces nothing and answers each query for the type only after delay_ms, from a
        socket of its own: a slow receiver)
  {"op": "unregister", "name": "..."}     (sends the goodbye packets; a late answerer stops)
  {"op": "quit"}
Prints "ready", then "registered NAME" / "unregistered NAME" once each step is done.
"""
import json
import socket
import sys
import threading

from zeroconf import (DNSAddress, DNSIncoming, DNSOutgoing, DNSPointer, DNSService, DNSText,
                      IPVersion, ServiceInfo, Zeroconf, const)

GROUP = "224.0.0.251"


class LateAnswerer:
    """Answers the PTR queries for one service type, delay_ms after each, with the PTR record
    and the service's SRV, TXT and A records as additionals, sent to the group."""

    def __init__(self, address, command):
        self.type = command["type"].rstrip(".") + ".local."
        instance = command["name"] + "." + self.type
        host = command["host"]
        unique = const._CLASS_IN | const._CLASS_UNIQUE
        text = b"".join(bytes([len(item)]) + item for item in
                        (f"{k}={v}".encode() for k, v in command.get("txt", {}).items()))
        self.records = (
            DNSPointer(self.type, const._TYPE_PTR, const._CLASS_IN, 4500, instance),
            [DNSService(instance, const._TYPE_SRV, unique, 120, 0, 0, command["port"], host),
             DNSText(instance, const._TYPE_TXT, unique, 4500, text or b"\x00"),
             DNSAddress(host, const._TYPE_A, unique, 120, socket.inet_aton(command["address"]))])
        self.delay = command.get("delay_ms", 100) / 1000.0
        self.stopped = threading.Event()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        self.sock.bind(("", 5353))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                             socket.inet_aton(GROUP) + socket.inet_aton(address))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
        self.sock.settimeout(0.1)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.is_set():
            try:
                data, _ = self.sock.recvfrom(9000)
            except socket.timeout:
                continue
            try:
                message = DNSIncoming(data)
            except Exception:
                continue
            if message.is_query() and any(q.type == const._TYPE_PTR
                                          and q.name.lower() == self.type.lower()
                                          for q in message.questions):
                threading.Timer(self.delay, self.answer).start()

    def answer(self):
        if self.stopped.is_set():
            return
        out = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
        out.add_answer_at_time(self.records[0], 0)
        for record in self.records[1]:
            out.add_additional_answer(record)
        for packet in out.packets():
            self.sock.sendto(packet, (GROUP, 5353))

    def stop(self):
        self.stopped.set()
        self.thread.join()
        self.sock.close()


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
        elif op == "answer_late":
            services[command["name"]] = LateAnswerer(sys.argv[1], command)
            print("registered " + command["name"], flush=True)
        elif op == "unregister":
            info = services.pop(command["name"])
            if isinstance(info, LateAnswerer):
                info.stop()
            else:
                zc.unregister_service(info)
            print("unregistered " + command["name"], flush=True)
        elif op == "quit":
            break
    zc.close()


if __name__ == "__main__":
    main()
