#!/usr/bin/env python3
"""PC-98 disk images around FAT volumes made by mkfs.fat: the containers' headers, a D88's track
table and a hard disk's IPL mark and partition table, written in this one place for the kit and
for the tests of every language.

  disk_image.py KIND OUT VOLUME... [--name NAME] [--interleave] [--write-protect BYTE]
                [--geometry HEADS/SECTORS/BYTES]

KIND is hdm or img (the volume as it is), fdi or d88 (a 2HD floppy's volume in that container),
hdi or nhd (a hard disk whose MS-DOS partitions are the volumes, one after another from
cylinder 1), raw (that hard disk as dd dumps it, no container). --name, --interleave and
--write-protect shape a D88; --geometry a hard disk's heads, sectors per track and bytes per
sector (8/17/512 by default; 8/33/256 is a SASI disk's). Prints each volume's byte offset in OUT,
one a line (0 for a D88, whose sectors are mapped).
"""
import argparse
import os
import struct
import sys

# The PC-98's 2HD floppy: 77 cylinders, 2 heads, 8 sectors of 1024 bytes.
CYLINDERS, HEADS, SECTORS, SECTOR_BYTES = 77, 2, 8, 1024
FLOPPY_BYTES = CYLINDERS * HEADS * SECTORS * SECTOR_BYTES
FDI_HEADER = 4096
D88_HEADER, D88_TRACKS = 0x2B0, 164  # the header ends with room for 164 tracks' places
D88_2HD = 0x20
# The order in which emulators often keep a track's sectors; the kit keeps them in order.
INTERLEAVED = (1, 5, 2, 6, 3, 7, 4, 8)

# The hard disk as PC-98 MS-DOS and DOSBox-X's IMGMAKE lay it out: 8 heads, 17 sectors of 512
# bytes; the first cylinder holds the IPL sector and the partition table.
HARD_HEADS, HARD_SECTORS, HARD_SECTOR_BYTES = 8, 17, 512
HARD_HEADERS = {"hdi": 4096, "nhd": 512, "raw": 0}  # Anex86's header, T98-Next's, none


class Refused(Exception):
    pass


def fdi(raw):
    """The 2HD floppy behind the FDI header."""
    floppy(raw)
    header = struct.pack("<8I", 0, 0x90, FDI_HEADER, len(raw), SECTOR_BYTES, SECTORS, HEADS, CYLINDERS)
    return header.ljust(FDI_HEADER, b"\0") + raw


def d88(raw, name=b"HUEZA", order=tuple(range(1, SECTORS + 1)), write_protect=0):
    """The 2HD floppy in a D88: the header with the track table, each sector behind its own."""
    floppy(raw)
    tracks = CYLINDERS * HEADS
    track_bytes = SECTORS * (16 + SECTOR_BYTES)
    size = D88_HEADER + tracks * track_bytes
    out = bytearray(name.ljust(17, b"\0")[:17] + bytes(9) + bytes([write_protect, D88_2HD]) + struct.pack("<I", size))
    for t in range(D88_TRACKS):
        out += struct.pack("<I", D88_HEADER + t * track_bytes if t < tracks else 0)
    for t in range(tracks):
        c, h = divmod(t, HEADS)
        for r in order:
            out += struct.pack("<BBBBHBBB5xH", c, h, r, 3, SECTORS, 0x00, 0, 0, SECTOR_BYTES)
            at = (t * SECTORS + r - 1) * SECTOR_BYTES
            out += raw[at:at + SECTOR_BYTES]
    assert len(out) == size
    return bytes(out)


def floppy(raw):
    if len(raw) != FLOPPY_BYTES:
        raise Refused(f"{len(raw)} bytes, not a 2HD floppy's {FLOPPY_BYTES}")


def hard_disk_head(kind, partitions, geometry=(HARD_HEADS, HARD_SECTORS, HARD_SECTOR_BYTES)):
    """The container's header, the IPL sector and the partition table of a disk whose MS-DOS
    partitions are this many cylinders each, from cylinder 1."""
    heads, sectors, sector_bytes = geometry
    header = HARD_HEADERS[kind]
    cylinders = 1 + sum(partitions)
    head = bytearray(header + 1024)  # the IPL and the table, in sectors 0 and 1 of either size
    if kind == "hdi":
        struct.pack_into("<8I", head, 0, 0, 0, header, cylinders * heads * sectors * sector_bytes, sector_bytes,
                         sectors, heads, cylinders)
    elif kind == "nhd":
        head[0:15] = b"T98HDDIMAGE.R0\0"
        struct.pack_into("<IIHHH", head, 0x110, header, cylinders, heads, sectors, sector_bytes)
    head[header + 4:header + 8] = b"IPL1"
    head[header + sector_bytes - 2:header + sector_bytes] = b"\x55\xAA"
    first = 1
    for p, count in enumerate(partitions):
        # mid, sid; the IPL's, the start's and the end's sector, head and cylinder
        struct.pack_into("<BB4xHHHHH16s", head, header + sector_bytes + 32 * p, 0xA0, 0xA1, first, 0, first,
                         0, first + count - 1, b"MS-DOS          ")
        first += count
    return bytes(head)


def copy_sparse(volume, out, offset):
    """Only the blocks that hold something, so a sparse volume stays sparse in the image."""
    with open(volume, "rb") as f:
        zero = bytes(65536)
        while block := f.read(len(zero)):
            if block != zero[:len(block)]:
                out.seek(offset + f.tell() - len(block))
                out.write(block)


def write(kind, path, volumes, name=b"HUEZA", order=tuple(range(1, SECTORS + 1)), write_protect=0,
          geometry=(HARD_HEADS, HARD_SECTORS, HARD_SECTOR_BYTES)):
    """Writes the image; returns each volume's byte offset in it."""
    if kind in ("hdm", "img", "fdi", "d88") and len(volumes) != 1:
        raise Refused(f"a {kind} holds one volume, not {len(volumes)}")
    if kind in ("hdm", "img"):
        with open(volumes[0], "rb") as f, open(path, "wb") as out:
            out.write(f.read())
        return [0]
    if kind in ("fdi", "d88"):
        with open(volumes[0], "rb") as f:
            raw = f.read()
        with open(path, "wb") as out:
            out.write(fdi(raw) if kind == "fdi" else d88(raw, name, order, write_protect))
        return [FDI_HEADER if kind == "fdi" else 0]
    if kind not in HARD_HEADERS:
        raise Refused(f"{kind}: not a kind of image")
    cylinder_bytes = geometry[0] * geometry[1] * geometry[2]
    partitions = []
    for volume in volumes:
        size = os.path.getsize(volume)
        if size == 0 or size % cylinder_bytes:
            raise Refused(f"{volume}: {size} bytes, not whole cylinders of {cylinder_bytes}")
        partitions.append(size // cylinder_bytes)
    header = HARD_HEADERS[kind]
    offsets = [header + (1 + sum(partitions[:p])) * cylinder_bytes for p in range(len(partitions))]
    with open(path, "wb") as out:
        out.write(hard_disk_head(kind, partitions, geometry))
        out.truncate(header + (1 + sum(partitions)) * cylinder_bytes)
        for volume, offset in zip(volumes, offsets):
            copy_sparse(volume, out, offset)
    return offsets


def main():
    ap = argparse.ArgumentParser(description="A PC-98 disk image around FAT volumes.")
    ap.add_argument("kind", choices=["hdm", "img", "fdi", "d88", *HARD_HEADERS])
    ap.add_argument("out")
    ap.add_argument("volumes", nargs="+")
    ap.add_argument("--name", default="HUEZA", help="a D88's disk name")
    ap.add_argument("--interleave", action="store_true", help="a D88's sectors kept in the order 1, 5, 2, 6 ...")
    ap.add_argument("--write-protect", type=lambda s: int(s, 0), default=0, help="a D88's write-protect byte")
    ap.add_argument("--geometry", type=lambda s: tuple(int(n) for n in s.split("/")),
                    default=(HARD_HEADS, HARD_SECTORS, HARD_SECTOR_BYTES),
                    help="a hard disk's HEADS/SECTORS/BYTES (per track, per sector)")
    a = ap.parse_args()
    try:
        if len(a.geometry) != 3 or a.geometry[2] not in (256, 512):
            raise Refused("--geometry takes HEADS/SECTORS/BYTES, BYTES 256 or 512")
        offsets = write(a.kind, a.out, a.volumes, a.name.encode("ascii"),
                        INTERLEAVED if a.interleave else tuple(range(1, SECTORS + 1)), a.write_protect, a.geometry)
    except (Refused, OSError) as e:
        sys.exit(f"disk_image: {e}")
    print("\n".join(map(str, offsets)))


if __name__ == "__main__":
    main()
