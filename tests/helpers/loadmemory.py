"""The memory a file load takes, measured in a process of its own: file-load runs in a child
interpreter whose peak is set back to its resident size just before, and the child says how
much the load added to the peak, how much it kept, and what it loaded (or why it was refused).
The sanitizer's build keeps freed memory and its own bookkeeping: its tests skip (SANITIZED)."""
import os
import random
import subprocess
import sys

import morv
from hostcodes import RGB

CHILD = r'''
import sys
import morv


def status(field):
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1]) * 1024


path = sys.argv[1]
# The peak from here on: Linux sets VmHWM back to the resident size.
with open('/proc/self/clear_refs', 'w') as f:
    f.write('5')
resident = status('VmRSS')
try:
    image = morv.pdb.file_load(path, path)
    loaded = '%d %d %d %d' % (image.width, image.height, image.layers[0].bpp, len(image.layers))
except RuntimeError as error:
    loaded = 'refused: %s' % error
sys.stdout.write('%d %d %s\n' % (status('VmHWM') - resident, status('VmRSS') - resident, loaded))
'''

SANITIZED = 'asan' in os.environ.get('LD_PRELOAD', '')


class Load(object):
    """What one load in the child did: `grown` (bytes added to the peak), `kept` (bytes still
    resident after it) and `refused` (the reason, or None when it loaded)."""

    def __init__(self, line):
        grown, kept, loaded = line.split(' ', 2)
        self.grown, self.kept = int(grown), int(kept)
        self.refused = loaded[len('refused: '):] if loaded.startswith('refused: ') else None
        if self.refused is None:
            self.width, self.height, self.bpp, self.layers = [int(v) for v in loaded.split()]

    def size(self, bpp=False, layers=False):
        """'WIDTHxHEIGHT' of the image loaded, with 'xBPP' of its first layer and ':LAYERS'
        when asked; 'refused: REASON' when it was refused."""
        if self.refused is not None:
            return 'refused: ' + self.refused
        return ('%dx%d' % (self.width, self.height) + ('x%d' % self.bpp if bpp else '') +
                (':%d' % self.layers if layers else ''))


def measure_load(path, budget=1 << 30):
    """The Load of `path` in a child with a memory budget of its own, `budget` bytes of pixels
    (1 GiB), whatever the machine's memory."""
    env = dict(os.environ, MORV_MEMORY_BUDGET=str(budget))
    env.pop('MORV_MEMORY_SHARE', None)
    out = subprocess.check_output([sys.executable, '-c', CHILD, path], env=env)
    return Load(out.decode('ascii').strip())


def photo_like(width, height, layer_type, period=4096):
    """An RGB image of one layer of `layer_type` whose rows are noise, each starting at its own
    place within the first `period` bytes of a noise of 64 KiB repeated: what a photograph's
    bytes look like to a compressor."""
    image = morv.Image(width, height, RGB)
    layer = morv.Layer(image, 'photo', width, height, layer_type, 100.0, 0)
    image.add_layer(layer, 0)
    rng = random.Random(3)
    noise = bytes(bytearray(rng.randrange(256) for _ in range(65536)))
    row = width * layer.bpp
    source = noise * (row // 65536 + 2)
    region = layer.get_pixel_rgn(0, 0, width, height)
    for top in range(0, height, 64):
        rows = min(64, height - top)
        region[0:width, top:top + rows] = b''.join(
            source[(y * 7919) % period:(y * 7919) % period + row] for y in range(top, top + rows))
    return image, layer
