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


class BitWriter:
    """Entropy-coded bits, with a 0 stuffed after every 0xFF byte."""
    def __init__(self):
        self.out = bytearray()
        self.bits = 0
        self.count = 0

    def put(self, value, length):
        self.bits = (self.bits << length) | value
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = (self.bits >> self.count) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)
        self.bits &= (1 << self.count) - 1

    def flush(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)   # padded with ones
        return bytes(self.out)


def eob_scans_jpeg(side, ac_scans):
    """A legal progressive grey JPEG of side x side: one DC scan, then ac_scans
    AC scans of one coefficient each (first at Al = 7, then refined bit by bit)
    made only of end-of-band runs, so every scan is a few hundred bytes that
    walk every block."""
    blocks = (side // 8) ** 2
    out = bytearray(b'\xFF\xD8')
    out += segment(0xDB, b'\x00' + bytes([1] * 64))
    out += segment(0xC2, struct.pack('>BHHB', 8, side, side, 1) + b'\x01\x11\x00')
    out += segment(0xC4, b'\x00' + bytes([1] + [0] * 15) + b'\x00')          # DC: category 0 is "0"
    # AC: the end-of-band runs EOBRUN 0 to 14 (symbol r << 4), four bits each.
    out += segment(0xC4, b'\x10' + bytes([0, 0, 0, 15] + [0] * 12) + bytes(r << 4 for r in range(15)))
    dc = BitWriter()
    for _ in range(blocks // 8):
        dc.put(0, 8)
    out += segment(0xDA, b'\x01\x01\x00\x00\x00\x00') + dc.flush()
    scans = [(k, ah, al) for k in range(1, 64) for ah, al in [(0, 7)] + [(a + 1, a) for a in range(6, -1, -1)]]
    for k, ah, al in scans[:ac_scans]:
        bits = BitWriter()
        left = blocks
        while left:
            run = min(left, 32767)
            r = run.bit_length() - 1       # EOBRUN r: 2^r and r more bits
            bits.put(r, 4)
            bits.put(run - (1 << r), r)
            left -= run
        out += segment(0xDA, bytes([1, 1, 0x00, k, k, (ah << 4) | al])) + bits.flush()
    out += b'\xFF\xD9'
    return out


# 16384 x 16384 grey in 500 legal scans (706 KB): each walks its 4.2 million blocks.
write('eob-scans-16384.jpg', eob_scans_jpeg(16384, 499))
# A MIF of three 8192 x 8192 such pictures.
write('eob-scans-8192.jpg', eob_scans_jpeg(8192, 499))
write('eob-scans.mif', b'MIF\ncomponent data=eob-scans-8192.jpg\ncomponent data=eob-scans-8192.jpg\n'
                       b'component data=eob-scans-8192.jpg\nend\n')

# PNG: 1 x 1 whose data is followed by 60 million empty IDAT chunks (720 MB,
# not sparse: each chunk has its type and checksum).
with open('empty-chunks.png', 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(b'\x00\x10\x20\x30')))
    block = chunk(b'IDAT', b'') * (1 << 20)
    for _ in range(60):
        f.write(block)
    f.write(chunk(b'IEND', b''))


def empty_tile_j2k(side, xcb, ycb):
    """A grey code stream of side x side in one tile, code blocks of
    2^(xcb + 2) x 2^(ycb + 2), and empty packets: 102 bytes."""
    cod = b'\xFF\x52' + struct.pack('>HBBHBBBBBB', 12, 0, 0, 1, 0, 5, xcb, ycb, 0, 1)
    qcd = b'\xFF\x5C' + struct.pack('>H', 19) + b'\x40' * 17
    body = b'\xFF\x93' + bytes(6)
    sot = b'\xFF\x90' + struct.pack('>HHIBB', 10, 0, 12 + len(body), 0, 1)
    siz = b'\xFF\x51' + struct.pack('>HH8IH3B', 41, 0, side, side, 0, 0, side, side, 0, 0, 1, 7, 1, 1)
    return b'\xFF\x4F' + siz + cod + qcd + sot + body + b'\xFF\xD9'


# JPEG-2000: 4 x 4 code blocks in one 8192 x 8192 and one 16384 x 16384 tile.
write('tiny-blocks-8192.j2k', empty_tile_j2k(8192, 0, 0))
write('tiny-blocks-16384.j2k', empty_tile_j2k(16384, 0, 0))


def placeable_wmf(frame, records, objects=0):
    """A placeable WMF of frame x frame pixels (96 units an inch) playing records,
    with room for objects objects."""
    body = b''.join(records) + struct.pack('<IH', 3, 0)
    header = bytearray(struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, frame, frame, 96, 0))
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack_from('<H', header, i)[0]
    header += struct.pack('<H', checksum)
    largest = max(len(r) for r in records) // 2
    return bytes(header) + struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, objects, largest, 0) + body


def wmf_record(function, params):
    return struct.pack('<IH', 3 + len(params) // 2, function) + params


# WMF: 48,000 one-pixel holes cut in the clip region of a 2048 x 2048 frame
# (EXCLUDECLIPRECT), then one rectangle filling the frame.
holes = [wmf_record(0x0415, struct.pack('<4h', y + 1, x + 1, y, x))
         for x, y in ((7 + (i * 41) % 2040, (i * 43) // 2040 % 2040) for i in range(48000))]
write('clip-holes.wmf', placeable_wmf(2048, holes + [wmf_record(0x041B, struct.pack('<4h', 2048, 2048, 0, 0))]))

# WMF: 64 EXTTEXTOUT records of 16,000 glyphs each, all on one spot (every
# advance 0), in a font 2048 pixels high.
font = wmf_record(0x02FB, struct.pack('<5h8B', -2048, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + b'Sans'.ljust(32, b'\0'))
select = wmf_record(0x012D, struct.pack('<H', 0))
glyphs = 16000
text = wmf_record(0x0A32, struct.pack('<hhhH', 1024, 0, glyphs, 0) + b'W' * glyphs + bytes(2 * glyphs))
write('stacked-text.wmf', placeable_wmf(2048, [font, select] + [text] * 64, objects=1))
