#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_flow_reply (see its header for the layout)."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "flow_reply")
DEST = bytes([203, 0, 113, 2])
ROUTER = bytes([198, 51, 100, 6])
CLIENT = bytes([192, 0, 2, 1])
UDP_PORTS, UDP_TAG = (40001, 33434), 0x1234
TCP_PORTS, TCP_SEQ = (40002, 443), 0x89ABCDEF


def ipv4(src, dst, proto, payload, total=None):
    length = 20 + len(payload) if total is None else total
    return struct.pack("!BBHHHBBH4s4s", 0x45, 0, length, 0, 0, 1, proto, 0, src, dst) + payload


def icmp_error(type_, code, quoted):
    # The checksum is not looked at.
    return struct.pack("!BBHI", type_, code, 0, 0) + quoted


def udp_first8(tag=UDP_TAG):
    return struct.pack("!HHHH", UDP_PORTS[0], UDP_PORTS[1], 10, tag)


def tcp_first8(seq=TCP_SEQ):
    return struct.pack("!HHI", TCP_PORTS[0], TCP_PORTS[1], seq)


def quote(proto, first8, probe_length):
    return ipv4(CLIENT, DEST, proto, first8, total=probe_length)


def tcp_answer(flags, ack, ports=(443, 40002), src=DEST):
    segment = struct.pack("!HHIIBBHHH", ports[0], ports[1], 0x11112222, ack, 5 << 4, flags, 1000, 0, 0)
    return ipv4(src, CLIENT, 6, segment)


def built(tcp, tag, src=CLIENT, dst=DEST, ports=(40001, 33434)):
    first = bytearray(src)
    first[0] = (first[0] & 0xFE) | (1 if tcp else 0)
    return bytes(first) + dst + struct.pack("!HHI", ports[0], ports[1], tag)


seeds = {
    "seed_udp_time_exceeded.bin": b"\0" + ipv4(ROUTER, CLIENT, 1, icmp_error(11, 0, quote(17, udp_first8(), 30))),
    "seed_udp_port_unreachable.bin": b"\0" + ipv4(DEST, CLIENT, 1, icmp_error(3, 3, quote(17, udp_first8() + b"\x12\x34", 30))),
    "seed_udp_other_tag.bin": b"\0" + ipv4(ROUTER, CLIENT, 1, icmp_error(11, 0, quote(17, udp_first8(0x1235), 30))),
    "seed_udp_short_quote.bin": b"\0" + ipv4(ROUTER, CLIENT, 1, icmp_error(11, 0, quote(17, udp_first8()[:6], 30))),
    "seed_tcp_time_exceeded.bin": b"\1" + ipv4(ROUTER, CLIENT, 1, icmp_error(11, 0, quote(6, tcp_first8(), 44))),
    "seed_tcp_prohibited.bin": b"\1" + ipv4(ROUTER, CLIENT, 1, icmp_error(3, 13, quote(6, tcp_first8(), 44))),
    "seed_tcp_syn_ack.bin": b"\2" + tcp_answer(0x12, TCP_SEQ + 1),
    "seed_tcp_rst_ack.bin": b"\2" + tcp_answer(0x14, TCP_SEQ + 1),
    "seed_tcp_other_ack.bin": b"\2" + tcp_answer(0x12, TCP_SEQ + 2),
    "seed_built_udp.bin": b"\3" + built(False, 0x1234),
    "seed_built_udp_zero_tag.bin": b"\3" + built(False, 0x10000),
    "seed_built_tcp.bin": b"\3" + built(True, 0xFFFFFFFF, ports=(40002, 443)),
}

os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
