"""Damaged files for the tests of a format's loader: every prefix of a file at some step, and
copies with a few bits flipped at random places. Each must fail with a reason that names the
file, or load as an image with pixels; never crash (DamagedLoads.check_corpus)."""
import os

import morv
from streams import CapturedFd


def truncations(data, step, stop=None):
    """The prefixes of `data` of 0, step, 2 * step, ... bytes, below `stop` (its length)."""
    return [data[:n] for n in range(0, len(data) if stop is None else stop, step)]


def bit_flipped(data, rng, count, flips=(1, 1, 2, 5)):
    """`count` copies of `data`, each with a bit flipped at a place `rng` chooses, as many times
    as it chooses from `flips`."""
    corpus = []
    for _ in range(count):
        damaged = bytearray(data)
        for _ in range(rng.choice(flips)):
            at = rng.randrange(len(damaged))
            damaged[at] ^= 1 << rng.randrange(8)
        corpus.append(bytes(damaged))
    return corpus


class DamagedLoads(object):
    """For a test case with write(name, data) and load(path)."""

    def check_corpus(self, corpus, extension):
        """Loads each file of `corpus` (written as damaged-N.EXTENSION): a failure must give a
        reason naming the file, a load an image with a size and layers. (loaded, failed)."""
        loaded = failed = 0
        for number, data in enumerate(corpus):
            path = self.write('damaged-%d.%s' % (number, extension), data)
            try:
                with CapturedFd(2):
                    image = self.load(path)
            except RuntimeError as error:
                self.assertIn("'%s'" % path, str(error))
                self.assertNotEqual(str(error).replace("'%s'" % path, '').strip(' :'), '')
                failed += 1
            else:
                self.assertTrue(image.width > 0 and image.height > 0 and image.layers)
                morv.pdb['morv-image-delete'](image)
                loaded += 1
            os.remove(path)
        return loaded, failed
