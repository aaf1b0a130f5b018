#!/usr/bin/env python3
"""Wraps an EFI driver image in a PCI option-ROM file, for the tests.

    pci-rom.py [--compress] [--legacy-first] IMAGE OUT

The ROM holds one UEFI image (the expansion-ROM header with the EFI fields,
then the PCI data structure, then the driver) marked as the last image of the
chain. --legacy-first puts a small legacy (PC-AT code type) image before it.
--compress stores the driver in the UEFI compressed format, written as one
block per 65535 bytes whose character code gives every byte value an 8-bit
code (the byte itself): nothing is made smaller, but a decoder of the format
must run to get the driver back.
"""

import argparse
import struct
import sys

UNIT = 512
PCIR_OFFSET = 0x1C
IMAGE_OFFSET = 0x40
CODE_TYPE_LEGACY = 0x00
CODE_TYPE_EFI = 0x03
LAST_IMAGE = 0x80


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def data(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def compress(data):
    out = BitWriter()
    for start in range(0, len(data), 0xFFFF):
        block = data[start:start + 0xFFFF]
        out.put(len(block), 16)
        # Code-length code: the single-symbol form (count 0), every length is 8.
        out.put(0, 5)
        out.put(8 + 2, 5)
        # Character code: 256 lengths, all read through that single symbol.
        out.put(256, 9)
        # Distance-class code: single-symbol form; no match uses it.
        out.put(0, 4)
        out.put(0, 4)
        for byte in block:
            out.put(byte, 8)
    stream = out.data()
    return struct.pack("<II", len(stream), len(data)) + stream


def pe_fields(image):
    """The machine and subsystem of a PE image."""
    if image[:2] != b"MZ":
        sys.exit("pci-rom.py: not a PE image")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit("pci-rom.py: not a PE image")
    machine = struct.unpack_from("<H", image, pe + 4)[0]
    subsystem = struct.unpack_from("<H", image, pe + 24 + 68)[0]
    return machine, subsystem


def pcir(image_units, code_type, indicator):
    return struct.pack("<4sHHHHB3sHHBBH", b"PCIR", 0x8086, 0x1234, 0, 24, 0, b"\0\0\0",
                       image_units, 0, code_type, indicator, 0)


def efi_rom_image(driver, compressed, last):
    machine, subsystem = pe_fields(driver)
    payload = compress(driver) if compressed else driver
    units = -(-(IMAGE_OFFSET + len(payload)) // UNIT)
    header = struct.pack("<HHIHHH8sHH", 0xAA55, units, 0x0EF1, subsystem, machine,
                         1 if compressed else 0, b"\0" * 8, IMAGE_OFFSET, PCIR_OFFSET)
    rom = bytearray(units * UNIT)
    rom[0:len(header)] = header
    rom[PCIR_OFFSET:PCIR_OFFSET + 24] = pcir(units, CODE_TYPE_EFI, LAST_IMAGE if last else 0)
    rom[IMAGE_OFFSET:IMAGE_OFFSET + len(payload)] = payload
    return bytes(rom)


def legacy_rom_image():
    rom = bytearray(UNIT)
    rom[0:3] = struct.pack("<HB", 0xAA55, 1)
    rom[0x18:0x1A] = struct.pack("<H", PCIR_OFFSET)
    rom[PCIR_OFFSET:PCIR_OFFSET + 24] = pcir(1, CODE_TYPE_LEGACY, 0)
    return bytes(rom)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--compress", action="store_true")
    parser.add_argument("--legacy-first", action="store_true")
    parser.add_argument("image")
    parser.add_argument("out")
    args = parser.parse_args()
    with open(args.image, "rb") as f:
        driver = f.read()
    rom = (legacy_rom_image() if args.legacy_first else b"") + efi_rom_image(driver, args.compress, True)
    with open(args.out, "wb") as f:
        f.write(rom)


if __name__ == "__main__":
    main()
