#!/usr/bin/env python3
"""Makes the menu icons at every size desktops ask for, and the Windows icon, from the one
256x256 world picture the program made (256x256/worldgen.png): each smaller icon averages the
area of the big one that each of its pixels covers, so all sizes show the same world.
Run from anywhere after changing that picture; it rewrites the files beside it."""
import pathlib
import struct
import zlib

here = pathlib.Path(__file__).resolve().parent
sizes = [16, 32, 48, 64, 128]
ico_sizes = [16, 32, 48, 256]


def read_rgb8(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 2, 0), f"{path}: not 8-bit RGB, non-interlaced"
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0, f"{path}: filtered rows are not handled"
        rows.append(line[1:])
    return width, height, rows


def shrink(width, height, rows, size):
    """Area average: output pixel (x, y) covers [x*w/size, (x+1)*w/size) of the input."""
    def spans(extent):
        result = []
        for i in range(size):
            lo, hi = i * extent / size, (i + 1) * extent / size
            cells = []
            for j in range(int(lo), min(extent, int(-(-hi // 1)))):
                overlap = min(hi, j + 1) - max(lo, j)
                if overlap > 0:
                    cells.append((j, overlap))
            result.append(cells)
        return result

    xs, ys = spans(width), spans(height)
    out = []
    for y_cells in ys:
        line = bytearray()
        for x_cells in xs:
            total = [0.0, 0.0, 0.0]
            weight = 0.0
            for y, wy in y_cells:
                for x, wx in x_cells:
                    w = wy * wx
                    weight += w
                    for c in range(3):
                        total[c] += w * rows[y][3 * x + c]
            line += bytes(int(t / weight + 0.5) for t in total)
        out.append(bytes(line))
    return out


def png(size, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An icon file whose entries are PNG images (Windows Vista and later read them)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory, bodies = b"", b""
    for size, body in images:
        side = 0 if size == 256 else size  # 0 means 256 in the directory
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 24, len(body), offset)
        bodies += body
        offset += len(body)
    return header + directory + bodies


width, height, rows = read_rgb8(here / "256x256" / "worldgen.png")
pictures = {256: (here / "256x256" / "worldgen.png").read_bytes()}
for size in sizes:
    pictures[size] = png(size, shrink(width, height, rows, size))
    folder = here / f"{size}x{size}"
    folder.mkdir(exist_ok=True)
    (folder / "worldgen.png").write_bytes(pictures[size])
(here / "worldgen.ico").write_bytes(ico([(size, pictures[size]) for size in ico_sizes]))
