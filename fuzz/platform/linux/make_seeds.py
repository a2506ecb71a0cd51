#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_icmp_reply (see its header for the layout)."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "icmp_reply")
DEST = bytes([203, 0, 113, 2])
ROUTER = bytes([198, 51, 100, 6])
CLIENT = bytes([192, 0, 2, 1])
ID, SEQ = 0x1234, 7


def checksum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(struct.unpack("!%dH" % (len(b) // 2), b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def icmp(type_, code, ident, seq, rest=b""):
    m = struct.pack("!BBHHH", type_, code, 0, ident, seq) + rest
    return m[:2] + struct.pack("!H", checksum(m)) + m[4:]


def ipv4(src, dst, proto, payload):
    return struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 0, 0, 1, proto, 0, src, dst) + payload


def quote(ident=ID, seq=SEQ, dst=DEST):
    return ipv4(CLIENT, dst, 1, icmp(8, 0, ident, seq))


seeds = {
    "seed_raw_echo_reply.bin": b"\0" + ipv4(DEST, CLIENT, 1, icmp(0, 0, ID, SEQ)),
    "seed_raw_time_exceeded_ours.bin": b"\0" + ipv4(ROUTER, CLIENT, 1, icmp(11, 0, 0, 0, quote())),
    "seed_raw_unreachable_ours.bin": b"\0" + ipv4(DEST, CLIENT, 1, icmp(3, 3, 0, 0, quote())),
    "seed_raw_time_exceeded_other.bin": b"\0" + ipv4(ROUTER, CLIENT, 1, icmp(11, 0, 0, 0, quote(0x4321))),
    "seed_raw_truncated_quote.bin": b"\0" + ipv4(ROUTER, CLIENT, 1, icmp(11, 0, 0, 0, quote()[:24])),
    "seed_raw_malformed_ihl.bin": b"\0" + b"\x4f" + ipv4(DEST, CLIENT, 1, icmp(0, 0, ID, SEQ))[1:],
    "seed_dgram_echo_reply.bin": b"\1" + DEST + icmp(0, 0, ID, SEQ),
    "seed_dgram_stale_reply.bin": b"\1" + DEST + icmp(0, 0, ID, SEQ - 1),
    "seed_errqueue_time_exceeded.bin": b"\2" + bytes([2, 11, 0, 1]) + ROUTER + DEST + icmp(8, 0, ID, SEQ),
    "seed_errqueue_local_error.bin": b"\2" + bytes([1, 0, 0, 0]) + bytes(4) + DEST + icmp(8, 0, ID, SEQ),
}
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
