#!/usr/bin/env python3
"""PC-98 disk images around FAT volumes made by mkfs.fat: the containers' headers, a D88's track
table and a hard disk's IPL mark and partition table, written in this one place for the kit and
for the tests of every language.

  disk_image.py KIND OUT VOLUME... [--name NAME] [--interleave] [--write-protect BYTE]
                [--geometry HEADS/SECTORS/BYTES]

KIND is hdm, img, hd5, dd6 or dd9 (the volume as it is), fdi, d88, nfd0, nfd1, vfd, dcp or dim
(a 2HD floppy's volume in that container), hdi, nhd, thd, hdd (Virtual98), slh or vhd (a hard
disk whose MS-DOS partitions are the volumes, one after another from cylinder 1), raw (that hard
disk as dd dumps it, no container). --name shapes a D88; --interleave keeps a D88's, NFD's or
Virtual98 floppy's sectors out of order in each track, --write-protect sets its write-protect
byte; --geometry gives a hard disk's heads, sectors per track and bytes per sector in place of
its kind's own (8/17/512 for most; 8/33/256 is a SASI disk's). Prints each volume's byte offset
in OUT, one a line (0 for a D88 or an interleaved floppy, whose sectors are mapped).

  disk_image.py volume KIND OUT [--cylinders N] [--at-cylinder N] [--cluster-sectors N]
                [--geometry HEADS/SECTORS/BYTES] [--label LABEL] [--invariant]

makes, with mkfs.fat, the FAT volume a KIND holds: the floppy of a floppy kind (2HD FAT12 of
1024-byte sectors; img the 1.44 MB, hd5 the 2HC 1.2 MB, dd6 and dd9 the 2DD 640 and 720 KB), or
for a hard disk a FAT16 partition of 1024-byte logical sectors, --cylinders long, to sit at
--at-cylinder (1) of that kind's disk (or --geometry's), with --cluster-sectors (2) a cluster.
--invariant and --label go to mkfs.fat as they are (the kit's fixed serial and name).
"""
import argparse
import os
import struct
import subprocess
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
# bytes; the first cylinder holds the IPL sector and the partition table. T98's and Virtual98's
# SASI disks have 256-byte sectors, in their emulators' fixed geometries.
HARD_HEADS, HARD_SECTORS, HARD_SECTOR_BYTES = 8, 17, 512
CYLINDER_BYTES = HARD_HEADS * HARD_SECTORS * HARD_SECTOR_BYTES
# kind: header bytes, heads, sectors, sector bytes; a VHD's footer follows the disk instead.
HARD = {"hdi": (4096, 8, 17, 512), "nhd": (512, 8, 17, 512), "thd": (256, 8, 33, 256),
        "hdd": (0xDC, 8, 32, 256), "slh": (512, 8, 17, 512), "vhd": (0, 8, 17, 512), "raw": (0, 8, 17, 512)}
HARD_HEADERS = {kind: shape[0] for kind, shape in HARD.items()}
FLOPPY_KINDS = ("fdi", "d88", "nfd0", "nfd1", "vfd", "dcp", "dim")
AS_IT_IS = ("hdm", "img", "hd5", "dd6", "dd9")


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


def sectors_by_track(raw, order):
    """Each 2HD sector's track, slot in the track, number and bytes, the track's in this order."""
    for t in range(CYLINDERS * HEADS):
        for slot, r in enumerate(order):
            at = (t * SECTORS + r - 1) * SECTOR_BYTES
            yield t, slot, r, raw[at:at + SECTOR_BYTES]


def nfd0(raw, write_protect=0, order=tuple(range(1, SECTORS + 1))):
    """T98-Next r0: 26 sector IDs for each of 163 tracks, the data in slot order behind them."""
    floppy(raw)
    header = 0x120 + 163 * 26 * 16 + 16
    out = bytearray(b"T98FDDIMAGE.R0\0".ljust(0x110, b"\0") + struct.pack("<IBB", header, write_protect, HEADS))
    out = out.ljust(header, b"\0")
    out[0x120:0x120 + 163 * 26 * 16] = b"\xFF" * (163 * 26 * 16)
    for t, slot, r, data in sectors_by_track(raw, order):
        # C H R N, MFM, DDAM, status, ST0-ST2, PDA (90h: 1.2 MB 2HD)
        struct.pack_into("<11B", out, 0x120 + (t * 26 + slot) * 16, t // 2, t % 2, r, 3, 1, 0, 0, 0, 0, 0, 0x90)
        out += data
    return bytes(out)


def nfd1(raw, write_protect=0, order=tuple(range(1, SECTORS + 1))):
    """T98-Next r1: a block of sector headers per track, the data after all of them."""
    floppy(raw)
    tracks, block = CYLINDERS * HEADS, 16 + SECTORS * 16
    header = 0x3C0 + tracks * block
    out = bytearray(b"T98FDDIMAGE.R1\0".ljust(0x110, b"\0") + struct.pack("<IBB", header, write_protect, HEADS))
    out = out.ljust(0x3C0, b"\0")
    data = bytearray()
    for t, slot, r, sector in sectors_by_track(raw, order):
        if slot == 0:
            struct.pack_into("<I", out, 0x120 + 4 * t, 0x3C0 + t * block)
            out += struct.pack("<HH12x", SECTORS, 0)
        # C H R N, MFM, DDAM, status, ST0-ST2, retries, PDA
        out += struct.pack("<12B4x", t // 2, t % 2, r, 3, 1, 0, 0, 0, 0, 0, 0, 0x90)
        data += sector
    assert len(out) == header
    return bytes(out + data)


def vfd(raw, write_protect=0, order=tuple(range(1, SECTORS + 1))):
    """Virtual98's floppy: 26 IDs of 12 bytes for each of 160 tracks, each pointing at its data."""
    floppy(raw)
    header = 0xDC + 160 * 26 * 12 + 32
    out = bytearray(b"VFD1.00\0".ljust(0x88, b"\0") + struct.pack("<H", write_protect)).ljust(header, b"\0")
    out[0xDC:0xDC + 160 * 26 * 12] = b"\xFF" * (160 * 26 * 12)
    for t, slot, r, data in sectors_by_track(raw, order):
        # C H R N, fill FFh (stored), DDAM, MF, HD, the data's place
        struct.pack_into("<8BI", out, 0xDC + (t * 26 + slot) * 12, t // 2, t % 2, r, 3, 0xFF, 0, 1, 1, len(out))
        out += data
    return bytes(out)


def dcp(raw):
    """DCP: media 01h (2HD), every track stored."""
    floppy(raw)
    return (bytes([1]) + bytes([1] * (CYLINDERS * HEADS)).ljust(160, b"\0") + bytes([1])) + raw


def dim(raw):
    """DIM: media 0 (2HD), a track map and the DIFC mark in a 256-byte header."""
    floppy(raw)
    head = bytearray(256)
    head[1:1 + CYLINDERS * HEADS] = bytes([1] * (CYLINDERS * HEADS))
    head[0xAB:0xBA] = b"DIFC HEADER  \0\0"
    return bytes(head) + raw


FLOPPY_WRITERS = {"fdi": lambda raw, a: fdi(raw), "d88": lambda raw, a: d88(raw, *a),
                  "nfd0": lambda raw, a: nfd0(raw, a[2], a[1]), "nfd1": lambda raw, a: nfd1(raw, a[2], a[1]),
                  "vfd": lambda raw, a: vfd(raw, a[2], a[1]), "dcp": lambda raw, a: dcp(raw), "dim": lambda raw, a: dim(raw)}
FLOPPY_OFFSETS = {"fdi": FDI_HEADER, "d88": 0, "nfd0": 0x120 + 163 * 26 * 16 + 16,
                  "nfd1": 0x3C0 + CYLINDERS * HEADS * (16 + SECTORS * 16), "vfd": 0xDC + 160 * 26 * 12 + 32,
                  "dcp": 0xA2, "dim": 0x100}


def floppy(raw):
    if len(raw) != FLOPPY_BYTES:
        raise Refused(f"{len(raw)} bytes, not a 2HD floppy's {FLOPPY_BYTES}")


def shape(kind, geometry=None):
    """The kind's header bytes, heads, sectors per track and bytes per sector; geometry, where
    given, in place of the kind's own layout."""
    header, heads, sectors, sector_bytes = HARD[kind]
    return (header, *geometry) if geometry else (header, heads, sectors, sector_bytes)


def hard_disk_head(kind, partitions, geometry=None):
    """The container's header, the IPL sector and the partition table of a disk whose MS-DOS
    partitions are this many cylinders each, from cylinder 1."""
    header, heads, sectors, sector_bytes = shape(kind, geometry)
    cylinders = 1 + sum(partitions)
    disk_sectors = cylinders * heads * sectors
    head = bytearray(header + 2 * max(sector_bytes, 512))
    if kind == "hdi":
        struct.pack_into("<8I", head, 0, 0, 0, header, disk_sectors * sector_bytes, sector_bytes, sectors, heads,
                         cylinders)
    elif kind == "nhd":
        head[0:15] = b"T98HDDIMAGE.R0\0"
        struct.pack_into("<IIHHH", head, 0x110, header, cylinders, heads, sectors, sector_bytes)
    elif kind == "thd":
        struct.pack_into("<H", head, 0, cylinders)
    elif kind == "hdd":
        head[0:8] = b"VHD1.00\0"
        struct.pack_into("<HHBBHI", head, 0x8C, disk_sectors * sector_bytes >> 20, sector_bytes, sectors, heads,
                         cylinders, disk_sectors)
    elif kind == "slh":
        struct.pack_into("<4sQIIII", head, 0, b"HDIM", disk_sectors * sector_bytes, sector_bytes, cylinders, heads,
                         sectors)
    head[header + 4:header + 8] = b"IPL1"
    head[header + sector_bytes - 2:header + sector_bytes] = b"\x55\xAA"
    first = 1
    for p, count in enumerate(partitions):
        # mid, sid; the IPL's, the start's and the end's sector, head and cylinder
        struct.pack_into("<BB4xHHHHH16s", head, header + sector_bytes + 32 * p, 0xA0, 0xA1, first, 0, first,
                         0, first + count - 1, b"MS-DOS          ")
        first += count
    return bytes(head)


def vhd_footer(kind, cylinders):
    """A fixed Microsoft VHD's footer for a disk of this many cylinders, its checksum made."""
    _, heads, sectors, sector_bytes = HARD[kind]
    size = cylinders * heads * sectors * sector_bytes
    footer = bytearray(struct.pack(">8sIIQI4sI4sQQHBBI", b"conectix", 2, 0x10000, 0xFFFFFFFFFFFFFFFF, 0, b"hza ",
                                   0x10000, b"Wi2k", size, size, cylinders, heads, sectors, 2)).ljust(512, b"\0")
    struct.pack_into(">I", footer, 0x40, ~sum(footer) & 0xFFFFFFFF)
    return bytes(footer)


def copy_sparse(volume, out, offset):
    """Only the blocks that hold something, so a sparse volume stays sparse in the image."""
    with open(volume, "rb") as f:
        zero = bytes(65536)
        while block := f.read(len(zero)):
            if block != zero[:len(block)]:
                out.seek(offset + f.tell() - len(block))
                out.write(block)


def write(kind, path, volumes, name=b"HUEZA", order=tuple(range(1, SECTORS + 1)), write_protect=0,
          geometry=None):
    """Writes the image; returns each volume's byte offset in it."""
    if kind in AS_IT_IS + FLOPPY_KINDS and len(volumes) != 1:
        raise Refused(f"a {kind} holds one volume, not {len(volumes)}")
    if kind in AS_IT_IS:
        with open(volumes[0], "rb") as f, open(path, "wb") as out:
            out.write(f.read())
        return [0]
    if kind in FLOPPY_KINDS:
        with open(volumes[0], "rb") as f:
            raw = f.read()
        with open(path, "wb") as out:
            out.write(FLOPPY_WRITERS[kind](raw, (name, order, write_protect)))
        return [FLOPPY_OFFSETS[kind] if order == tuple(range(1, SECTORS + 1)) else 0]
    if kind not in HARD:
        raise Refused(f"{kind}: not a kind of image")
    header, heads, sectors, sector_bytes = shape(kind, geometry)
    cylinder_bytes = heads * sectors * sector_bytes
    partitions = []
    for volume in volumes:
        size = os.path.getsize(volume)
        if size == 0 or size % cylinder_bytes:
            raise Refused(f"{volume}: {size} bytes, not whole cylinders of {cylinder_bytes}")
        partitions.append(size // cylinder_bytes)
    offsets = [header + (1 + sum(partitions[:p])) * cylinder_bytes for p in range(len(partitions))]
    end = header + (1 + sum(partitions)) * cylinder_bytes
    with open(path, "wb") as out:
        out.write(hard_disk_head(kind, partitions, geometry))
        out.truncate(end)
        for volume, offset in zip(volumes, offsets):
            copy_sparse(volume, out, offset)
        if kind == "vhd":
            out.seek(end)
            out.write(vhd_footer(kind, 1 + sum(partitions)))
    return offsets


# The volume of each floppy kind as mkfs.fat makes it, and its size in KiB: the FAT12 of the
# PC-98's 2HD of 1024-byte sectors, the 1.44 MB as mkfs.fat's default, 2HC and 2DD.
FLOPPY_VOLUMES = {
    "hdm": (["-S", "1024", "-s", "1", "-f", "2", "-F", "12", "-r", "192", "-g", "2/8", "-M", "0xFE"], 1232),
    "img": ([], 1440),
    "hd5": (["-F", "12", "-r", "224", "-g", "2/15", "-M", "0xF9"], 1200),
    "dd6": (["-F", "12", "-r", "112", "-g", "2/8", "-M", "0xFB"], 640),
    "dd9": (["-F", "12", "-r", "112", "-g", "2/9", "-M", "0xF9"], 720),
}


def volume_args(kind, cylinders=None, at_cylinder=1, cluster_sectors=2, geometry=None):
    """mkfs.fat's arguments for the volume a kind holds, and its size in KiB."""
    if kind in FLOPPY_VOLUMES:
        return FLOPPY_VOLUMES[kind]
    if kind in FLOPPY_KINDS:
        return FLOPPY_VOLUMES["hdm"]
    if kind not in HARD:
        raise Refused(f"{kind}: not a kind of image")
    if not cylinders or cylinders < 1 or at_cylinder < 1:
        raise Refused(f"a {kind}'s partition wants --cylinders and an --at-cylinder from 1")
    _, heads, sectors, sector_bytes = shape(kind, geometry)
    # PC-98 MS-DOS's partition: 1024-byte logical sectors whatever the disk's, its hidden
    # sectors counted in the disk's tracks before it.
    return (["-F", "16", "-S", "1024", "-s", str(cluster_sectors), "-g", f"{heads}/{sectors}", "-h",
             str(at_cylinder * heads * sectors), "-M", "0xF8"], cylinders * heads * sectors * sector_bytes // 1024)


def mkfs_fat():
    for d in os.environ.get("PATH", "").split(":") + ["/usr/sbin", "/sbin"]:
        p = os.path.join(d, "mkfs.fat")
        if d and os.access(p, os.X_OK):
            return p
    raise Refused("mkfs.fat not found (Debian package dosfstools)")


def make_volume(kind, path, cylinders=None, at_cylinder=1, cluster_sectors=2, geometry=None, label=None,
                invariant=False, env=None):
    """Makes the volume a kind holds at path, a file made anew."""
    args, kib = volume_args(kind, cylinders, at_cylinder, cluster_sectors, geometry)
    named = (["--invariant"] if invariant else []) + (["-n", label] if label is not None else [])
    if os.path.exists(path):
        os.remove(path)
    made = subprocess.run([mkfs_fat(), "-C", *named, *args, path, str(kib)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, env=env)
    if made.returncode != 0:
        raise Refused(f"mkfs.fat {' '.join(named + args)} {path} {kib}: {made.stderr.strip()}")


def geometry_arg(s):
    return tuple(int(n) for n in s.split("/"))


def check_geometry(geometry):
    if geometry is not None and (len(geometry) != 3 or geometry[2] not in (256, 512)):
        raise Refused("--geometry takes HEADS/SECTORS/BYTES, BYTES 256 or 512")


def volume_main(argv):
    ap = argparse.ArgumentParser(prog="disk_image.py volume", description="The FAT volume a kind of image holds.")
    ap.add_argument("kind", choices=[*AS_IT_IS, *FLOPPY_KINDS, *HARD])
    ap.add_argument("out")
    ap.add_argument("--cylinders", type=int, help="a hard disk partition's cylinders")
    ap.add_argument("--at-cylinder", type=int, default=1, help="the cylinder the partition starts at")
    ap.add_argument("--cluster-sectors", type=int, default=2, help="a partition's sectors a cluster")
    ap.add_argument("--geometry", type=geometry_arg, default=None,
                    help="a hard disk's HEADS/SECTORS/BYTES (per track, per sector)")
    ap.add_argument("--label", help="the volume's label")
    ap.add_argument("--invariant", action="store_true", help="a fixed serial number, for the same bytes each time")
    a = ap.parse_args(argv)
    try:
        check_geometry(a.geometry)
        make_volume(a.kind, a.out, a.cylinders, a.at_cylinder, a.cluster_sectors, a.geometry, a.label, a.invariant)
    except (Refused, OSError) as e:
        sys.exit(f"disk_image: {e}")


def main():
    if sys.argv[1:2] == ["volume"]:
        volume_main(sys.argv[2:])
        return
    ap = argparse.ArgumentParser(description="A PC-98 disk image around FAT volumes.")
    ap.add_argument("kind", choices=[*AS_IT_IS, *FLOPPY_KINDS, *HARD])
    ap.add_argument("out")
    ap.add_argument("volumes", nargs="+")
    ap.add_argument("--name", default="HUEZA", help="a D88's disk name")
    ap.add_argument("--interleave", action="store_true",
                    help="a D88's, NFD's or Virtual98 floppy's sectors kept in the order 1, 5, 2, 6 ...")
    ap.add_argument("--write-protect", type=lambda s: int(s, 0), default=0,
                    help="a D88's, NFD's or Virtual98 floppy's write-protect byte")
    ap.add_argument("--geometry", type=geometry_arg, default=None,
                    help="a hard disk's HEADS/SECTORS/BYTES (per track, per sector)")
    a = ap.parse_args()
    try:
        check_geometry(a.geometry)
        offsets = write(a.kind, a.out, a.volumes, a.name.encode("ascii"),
                        INTERLEAVED if a.interleave else tuple(range(1, SECTORS + 1)), a.write_protect, a.geometry)
    except (Refused, OSError) as e:
        sys.exit(f"disk_image: {e}")
    print("\n".join(map(str, offsets)))


if __name__ == "__main__":
    main()
