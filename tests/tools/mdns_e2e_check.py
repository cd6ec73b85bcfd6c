#!/usr/bin/python3
"""Foreign-client checks of the agent's multicast-DNS advert (python3-zeroconf).

Run inside the client network namespace before the advert starts. Captures every
packet that the agent sends, resolves the service with zeroconf, sends a legacy
unicast query, prints "RESOLVED ok", then waits for the goodbyes and zeroconf's
removal event and prints "GOODBYE ok". Any failed check prints "FAIL: ..." and exits 1.
With --noise N it only sends N hostile packets to the group (random bytes, bit-flipped
queries, compression loops), from port 5353 and from another port, then checks that a
legacy unicast query for the service is still answered.
"""
import argparse
import random
import socket
import struct
import sys
import threading
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceStateChange, Zeroconf
from zeroconf import DNSIncoming, DNSOutgoing, DNSQuestion

SERVICE_TYPE = "_quorvane._tcp.local."
TYPE_PTR, TYPE_SRV, TYPE_TXT, CLASS_IN = 12, 33, 16, 1
GROUP = "224.0.0.251"


def say(line):
    print(line, flush=True)


def fail(why):
    say("FAIL: " + why)
    sys.exit(1)


def answers_of(incoming):
    a = incoming.answers
    return a() if callable(a) else a


class Capture(threading.Thread):
    """Every mDNS packet the agent sends to the group, with its arrival time."""

    def __init__(self, local_ip, agent_ip):
        super().__init__(daemon=True)
        self.agent_ip = agent_ip
        self.packets = []
        self.lock = threading.Lock()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        self.sock.bind(("", 5353))
        mreq = socket.inet_aton(GROUP) + socket.inet_aton(local_ip)
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
        self.sock.settimeout(0.5)

    def run(self):
        while True:
            try:
                data, src = self.sock.recvfrom(9000)
            except socket.timeout:
                continue
            if src[0] == self.agent_ip:
                with self.lock:
                    self.packets.append((time.monotonic(), data))

    def snapshot(self):
        with self.lock:
            return list(self.packets)


def txt_strings(raw):
    out, i = [], 0
    while i < len(raw):
        n = raw[i]
        out.append(raw[i + 1:i + 1 + n].decode("utf-8"))
        i += 1 + n
    return out


def check_announcements(capture):
    # An announcement carries all five records as answers and nothing else.
    times = [t for t, d in capture.snapshot() if struct.unpack("!HH", d[6:10]) == (5, 0) and d[2] & 0x80]
    if len(times) < 2:
        fail(f"expected at least two announcements, saw {len(times)}")
    if times[1] - times[0] < 0.9:
        fail(f"first two announcements only {times[1] - times[0]:.2f}s apart")
    say(f"announcements: {len(times)}, first gap {times[1] - times[0]:.2f}s")


def check_resolved(zc, args, fullname, expected_txt):
    info = zc.get_service_info(SERVICE_TYPE, fullname, timeout=5000)
    if info is None:
        fail("zeroconf could not resolve " + fullname)
    if info.server.lower() != args.host.lower():
        fail(f"server {info.server!r}, expected {args.host!r}")
    if info.port != args.port:
        fail(f"port {info.port}, expected {args.port}")
    if info.parsed_addresses() != [args.agent_ip]:
        fail(f"addresses {info.parsed_addresses()}, expected [{args.agent_ip}]")
    if txt_strings(info.text) != expected_txt:
        fail(f"TXT {txt_strings(info.text)}, expected {expected_txt}")
    say(f"zeroconf resolved {fullname!r}: {info.server} {info.parsed_addresses()} {info.port} {txt_strings(info.text)}")


def check_legacy_unicast(args, fullname):
    query_id = 0x2A5B
    out = DNSOutgoing(0, multicast=False, id_=query_id)
    out.add_question(DNSQuestion(SERVICE_TYPE, TYPE_PTR, CLASS_IN))
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((args.local_ip, 0))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.local_ip))
    s.settimeout(2)
    # A legacy resolver asks again when no answer comes; right after a flood the
    # responder may still be working through held queries, so a few tries are allowed.
    for _ in range(5):
        s.sendto(out.packets()[0], (GROUP, 5353))
        try:
            data, src = s.recvfrom(9000)
            break
        except socket.timeout:
            continue
    else:
        fail("no unicast reply to a legacy query")
    incoming = DNSIncoming(data)
    if src[0] != args.agent_ip or incoming.id != query_id or not incoming.is_response():
        fail(f"legacy reply from {src} id {incoming.id:#x}")
    if [(q.name.lower(), q.type) for q in incoming.questions] != [(SERVICE_TYPE, TYPE_PTR)]:
        fail(f"legacy reply does not repeat the question: {incoming.questions}")
    records = answers_of(incoming)
    if not any(r.type == TYPE_PTR and r.alias.lower() == fullname.lower() for r in records):
        fail(f"legacy reply lacks the PTR record: {records}")
    bad = [r for r in records if r.ttl > 10 or r.unique]
    if bad:
        fail(f"legacy reply records with TTL > 10 or cache-flush set: {bad}")
    say(f"legacy unicast reply ok ({len(records)} records)")


def missing_goodbyes(capture, fullname):
    """The record types of the service whose TTL-0 goodbye was not seen."""
    needed = {TYPE_PTR, TYPE_SRV, TYPE_TXT}
    for _, data in capture.snapshot():
        for r in answers_of(DNSIncoming(data)):
            if r.ttl != 0:
                continue
            if r.type == TYPE_PTR and r.alias.lower() == fullname.lower():
                needed.discard(TYPE_PTR)
            elif r.type in (TYPE_SRV, TYPE_TXT) and r.name.lower() == fullname.lower():
                needed.discard(r.type)
    return needed


def send_noise(local_ip, count):
    rng = random.Random(6762)
    query = DNSOutgoing(0)
    query.add_question(DNSQuestion(SERVICE_TYPE, TYPE_PTR, CLASS_IN))
    valid = query.packets()[0]
    loops = [
        bytes(4) + b"\x00\x01" + bytes(6) + b"\xc0\x0c\x00\x0c\x00\x01",  # pointer to itself
        bytes(4) + b"\x00\x01" + bytes(6) + b"\x01a\xc0\x0c\x00\x0c\x00\x01",  # back to its own start
        bytes(4) + b"\xff\xff" + bytes(6) + b"\x3f" * 300,  # counts and lengths that lie
    ]
    senders = []
    for port in (5353, 0):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        s.bind((local_ip, port) if port == 0 else ("", port))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(local_ip))
        senders.append(s)
    for i in range(count):
        kind = i % 3
        if kind == 0:
            packet = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 600)))
        elif kind == 1:
            packet = bytearray(valid)
            for _ in range(rng.randrange(1, 6)):
                packet[rng.randrange(len(packet))] ^= 1 << rng.randrange(8)
            packet = bytes(packet)
        else:
            packet = loops[i % len(loops)]
        senders[i % 2].sendto(packet, (GROUP, 5353))
        if i % 200 == 0:
            time.sleep(0.01)  # stay within the socket buffers: every packet should arrive
    say(f"NOISE sent {count}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--name")
    p.add_argument("--host")
    p.add_argument("--agent-ip")
    p.add_argument("--local-ip", required=True)
    p.add_argument("--port", type=int)
    p.add_argument("--timeout", type=float, default=60)
    p.add_argument("--noise", type=int)
    args = p.parse_args()
    if args.noise:
        send_noise(args.local_ip, args.noise)
        # A legacy query is answered by the responder itself, never from a cache.
        check_legacy_unicast(args, f"{args.name}.{SERVICE_TYPE}")
        return
    fullname = f"{args.name}.{SERVICE_TYPE}"
    expected_txt = [f"deviceName={args.name}", "agentVersion=1", "agentMinVersion=1"]

    capture = Capture(args.local_ip, args.agent_ip)
    capture.start()
    zc = Zeroconf(interfaces=[args.local_ip], ip_version=IPVersion.V4Only)
    events = []
    seen = threading.Condition()

    def on_change(zeroconf, service_type, name, state_change):
        with seen:
            events.append((name, state_change))
            seen.notify_all()

    browser = ServiceBrowser(zc, SERVICE_TYPE, handlers=[on_change])
    say("CAPTURING")
    deadline = time.monotonic() + args.timeout

    def wait_for(state):
        with seen:
            return seen.wait_for(lambda: (fullname, state) in events, timeout=max(0, deadline - time.monotonic()))

    if not wait_for(ServiceStateChange.Added):
        fail(f"zeroconf never saw {fullname!r}; events {events}")
    check_resolved(zc, args, fullname, expected_txt)
    check_legacy_unicast(args, fullname)
    first = capture.snapshot()[0][0] if capture.snapshot() else time.monotonic()
    time.sleep(max(0, 3.5 - (time.monotonic() - first)))  # the third announcement comes at 3 s
    check_announcements(capture)
    say("RESOLVED ok")

    if not wait_for(ServiceStateChange.Removed):
        fail(f"zeroconf never removed {fullname!r}; events {events}")
    # zeroconf's thread and the capture thread read the same goodbye: give the capture
    # a moment to store it.
    give_up = time.monotonic() + 3
    while missing_goodbyes(capture, fullname) and time.monotonic() < give_up:
        time.sleep(0.1)
    missing = missing_goodbyes(capture, fullname)
    if missing:
        seen = [r for _, d in capture.snapshot() for r in answers_of(DNSIncoming(d)) if r.ttl == 0]
        fail(f"no TTL-0 goodbye for record types {sorted(missing)}; TTL-0 records seen: {seen}")
    say("GOODBYE ok")
    browser.cancel()
    zc.close()


if __name__ == "__main__":
    main()
