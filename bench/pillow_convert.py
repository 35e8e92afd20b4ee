"""Converts pictures to 24-bit raw files in one process with Pillow: the peer
a user would script instead of calling TrelvaneImageTool on a batch."""
import sys

from PIL import Image

for name in sys.argv[1:]:
    with Image.open(name) as picture:
        rgb = picture.convert("RGB")
        with open(name.rsplit(".", 1)[0] + ".rgb", "wb") as out:
            out.write(rgb.width.to_bytes(2, "big") + rgb.height.to_bytes(2, "big"))
            out.write(rgb.tobytes())
