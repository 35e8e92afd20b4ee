#!/usr/bin/env python3
"""Writes small hostile pictures into the current folder: files of a few
kilobytes that declare huge pictures, buffers or amounts of work. Large ones
are sparse (their zeros take no disk space).

    make_bombs.py FIXTURES-FOLDER
"""
import os
import struct
import sys
import zlib

fixtures = sys.argv[1]


def read(name):
    with open(os.path.join(fixtures, name), 'rb') as f:
        return bytearray(f.read())


def write(name, data):
    with open(name, 'wb') as f:
        f.write(data)


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack('>H', len(payload) + 2) + payload


def empty_scan_jpeg(side, scans):
    """A progressive JPEG of side x side, three full-size components, and
    scans that hold no data."""
    out = bytearray(b'\xFF\xD8')
    out += segment(0xDB, b'\x00' + bytes([1] * 64))
    out += segment(0xC2, struct.pack('>BHHB', 8, side, side, 3) + b'\x01\x11\x00\x02\x11\x00\x03\x11\x00')
    out += segment(0xC4, b'\x00' + bytes([1] + [0] * 15) + b'\x00')   # DC table 0: one code
    out += segment(0xC4, b'\x10' + bytes([1] + [0] * 15) + b'\x00')   # AC table 0: one code
    for _ in range(scans):
        out += segment(0xDA, b'\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00')
    out += b'\xFF\xD9'
    return out


write('empty-scans-7k.jpg', empty_scan_jpeg(16384, 500))
write('empty-scans-150b.jpg', empty_scan_jpeg(16384, 2))
# Within the memory allowed: its 500 empty scans are what has to be refused.
write('empty-scans-8192.jpg', empty_scan_jpeg(8192, 500))

photo = read('jpeg/baseline-420.jpg')
write('cut-photo.jpg', photo[:len(photo) * 3 // 10] + b'\xFF\xD9')

# JPEG-2000: a small code stream whose SIZ declares 16384 x 16384 in one tile,
# and a JP2 of four components with the same size in tiles of 1024.
j2k = read('jp2/rgb.j2k')
for at in (8, 12, 24, 28):
    j2k[at:at + 4] = struct.pack('>I', 16384)
write('rgb-16384.j2k', j2k)
jp2 = read('jp2/rgba.jp2')
stream = jp2.find(b'\xFF\x4F\xFF\x51')
for at in (8, 12):
    jp2[stream + at:stream + at + 4] = struct.pack('>I', 16384)
for at in (24, 28):
    jp2[stream + at:stream + at + 4] = struct.pack('>I', 1024)
ihdr = jp2.find(b'ihdr')
jp2[ihdr + 4:ihdr + 12] = struct.pack('>II', 16384, 16384)
write('rgba-16384.jp2', jp2)

# TIFF: 16384 x 16384 RGBA, uncompressed, in one tile (sparse data).
side = 16384
entries = [(256, 4, side), (257, 4, side), (258, 3, None), (259, 3, 1), (262, 3, 2), (277, 3, 4),
           (322, 4, side), (323, 4, side), (324, 4, 0), (325, 4, side * side * 4), (338, 3, 2)]
directory = 8
extra_at = directory + 2 + 12 * len(entries) + 4
data_at = extra_at + 8
out = bytearray(b'II*\x00' + struct.pack('<I', directory) + struct.pack('<H', len(entries)))
for tag, kind, value in entries:
    if tag == 258:
        out += struct.pack('<HHII', tag, 3, 4, extra_at)
    elif tag == 324:
        out += struct.pack('<HHII', tag, 4, 1, data_at)
    elif kind == 3:
        out += struct.pack('<HHIHH', tag, 3, 1, value, 0)
    else:
        out += struct.pack('<HHII', tag, 4, 1, value)
out += b'\x00\x00\x00\x00' + struct.pack('<4H', 8, 8, 8, 8)
write('one-tile-16384.tif', out)
os.truncate('one-tile-16384.tif', data_at + side * side * 4)

# Metafiles of 2000 frame-filling rectangles on an 8192 x 8192 frame.
frame = 8192
rect = struct.pack('<IH4h', 7, 0x041B, frame, frame, 0, 0)
records = rect * 2000 + struct.pack('<IH', 3, 0)
header = bytearray(struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, frame, frame, 96, 0))
checksum = 0
for i in range(0, 20, 2):
    checksum ^= struct.unpack_from('<H', header, i)[0]
header += struct.pack('<H', checksum)
wmf_header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(records)) // 2, 0, 7, 0)
write('rectangles.wmf', header + wmf_header + records)

# EMF: header (88 bytes), 2000 EMR_RECTANGLE, EMR_EOF. The frame is in
# hundredths of a millimetre: 8192 pixels at 96 an inch.
hundredths = frame * 2540 // 96
body = struct.pack('<II4i', 43, 24, 0, 0, frame, frame) * 2000 + struct.pack('<IIIII', 14, 20, 0, 0, 20)
emf = struct.pack('<II4i4iIIIIHHIII2i2i', 1, 88, 0, 0, frame, frame, 0, 0, hundredths, hundredths,
                  0x464D4520, 0x10000, 88 + len(body), 2002, 1, 0, 0, 0, 0, frame, frame, 2167, 2167)
write('rectangles.emf', emf + body)

# Not a bomb: the same frame crossed by 2000 long diagonal lines (EMR_MOVETOEX,
# EMR_LINETO), whose work is their length, not their box. It must convert.
body = b''.join(struct.pack('<II2iII2i', 27, 16, (i * 37) % frame, 0, 54, 16, frame - (i * 37) % frame, frame)
                for i in range(2000)) + struct.pack('<IIIII', 14, 20, 0, 0, 20)
emf = struct.pack('<II4i4iIIIIHHIII2i2i', 1, 88, 0, 0, frame, frame, 0, 0, hundredths, hundredths,
                  0x464D4520, 0x10000, 88 + len(body), 4002, 1, 0, 0, 0, 0, frame, frame, 2167, 2167)
write('lines.emf', emf + body)

# PNG: 1 x 1 with gigabytes of surplus compressed zeros after its one row.
def chunk(kind, payload):
    return struct.pack('>I', len(payload)) + kind + payload + struct.pack('>I', zlib.crc32(kind + payload))
compressor = zlib.compressobj(9)
block = compressor.compress(bytes(1 << 20)) + compressor.flush(zlib.Z_FULL_FLUSH)
idat = block * 5000 + compressor.flush()
write('surplus.png', b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0)) +
      chunk(b'IDAT', idat) + chunk(b'IEND', b''))

# PNG: 16384 x 16384 at 16 bits of red, green, blue and alpha, all zeros
# (9 MB): its filtered rows are 2 GiB, twice the picture. Within the budget
# it is read a row at a time and must convert.
compressor = zlib.compressobj(1)
row = bytes(16384 * 8 + 1)
idat = b''.join(compressor.compress(row) for _ in range(16384)) + compressor.flush()
write('rgba16-16384.png', b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16384, 16384, 16, 6, 0, 0, 0)) +
      chunk(b'IDAT', idat) + chunk(b'IEND', b''))
