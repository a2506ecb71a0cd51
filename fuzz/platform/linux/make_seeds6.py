#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_icmp6_reply (see its header for the layout)."""
import ipaddress
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "icmp6_reply")
DEST = ipaddress.IPv6Address("2001:db8:2::2").packed
ROUTER = ipaddress.IPv6Address("2001:db8:1::1").packed
CLIENT = ipaddress.IPv6Address("2001:db8::10").packed
ID, SEQ = 0x1234, 7


def icmp6(type_, code, word, rest=b""):
    # The checksum is the kernel's business and the parser does not look at it.
    return struct.pack("!BBHI", type_, code, 0, word) + rest


def echo(type_, ident=ID, seq=SEQ):
    return icmp6(type_, 0, ident << 16 | seq)


def ipv6(src, dst, next_header, payload):
    return struct.pack("!IHBB16s16s", 0x60000000, len(payload), next_header, 1, src, dst) + payload


ours = ipv6(CLIENT, DEST, 58, echo(128) + b"hops")
seeds = {
    "echo_reply": b"\0" + DEST + echo(129),
    "stale_reply": b"\0" + DEST + echo(129, seq=SEQ - 1),
    "time_exceeded_ours": b"\0" + ROUTER + icmp6(3, 0, 0, ours),
    "unreachable_ours": b"\0" + ROUTER + icmp6(1, 3, 0, ours),
    "packet_too_big": b"\0" + ROUTER + icmp6(2, 0, 1400, ours),
    "truncated_quote": b"\0" + ROUTER + icmp6(3, 0, 0, ours[:44]),
    "other_destination": b"\0" + ROUTER + icmp6(3, 0, 0, ipv6(CLIENT, ROUTER, 58, echo(128))),
    "errqueue_time_exceeded": b"\1" + struct.pack("!BBBBI", 3, 3, 0, 1, 0) + ROUTER + DEST + echo(128),
    "errqueue_too_big": b"\1" + struct.pack("!BBBBI", 3, 2, 0, 1, 1400) + ROUTER + DEST + echo(128),
    "errqueue_local_error": b"\1" + struct.pack("!BBBBI", 1, 0, 0, 90 << 1, 1280) + bytes(16) + DEST + echo(128),
}
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, "seed_" + name + ".bin"), "wb") as f:
        f.write(data)
