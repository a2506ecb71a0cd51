#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_icmp_extensions: ICMP messages from their header on."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "icmp_extensions")


def checksum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(struct.unpack("!%dH" % (len(b) // 2), b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def obj(class_num, c_type, payload):
    return struct.pack("!HBB", 4 + len(payload), class_num, c_type) + payload


def structure(objects, with_checksum=True):
    b = b"\x20\0\0\0" + objects
    if with_checksum:
        b = b[:2] + struct.pack("!H", checksum(b)) + b[4:]
    return b


def message(type_, original, extensions, length_field=True):
    return bytes([type_, 0, 0, 0, 0, original // 4 if length_field else 0, 0, 0]) + b"\x45" * original + extensions


labels = obj(1, 1, struct.pack("!II", 16000 << 12 | 5 << 9 | 1, 299792 << 12 | 1 << 8 | 254))
interface = obj(2, 0x0F, struct.pack("!I", 7) + struct.pack("!HH", 1, 0) + bytes([192, 0, 2, 33])
                + bytes([8]) + b"eth0\0\0\0" + struct.pack("!I", 1500))
ipv6 = obj(2, 0x85, struct.pack("!HH", 2, 0) + bytes(range(16)) + struct.pack("!I", 9000))

seeds = {
    "seed_time_exceeded_labels_interface.bin": message(11, 128, structure(labels + interface)),
    "seed_unreachable_ipv6_interface.bin": message(3, 256, structure(ipv6)),
    "seed_legacy_offset.bin": message(11, 128, structure(labels), length_field=False),
    "seed_no_checksum.bin": message(11, 132, structure(labels, with_checksum=False)),
    "seed_bad_checksum.bin": message(11, 128, structure(labels)[:3] + b"\x55" + structure(labels)[4:]),
    "seed_short_original.bin": message(11, 64, structure(labels)),
}

os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
