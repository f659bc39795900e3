"""Capture of what a test's code writes to the process's file descriptors."""
import os
import sys
import tempfile


class CapturedFd(object):
    """Collects what is written to a file descriptor (Python's and C's streams alike) as text:
    the bytes as they are on Python 2.7, decoded from UTF-8 on Python 3 (undecodable bytes
    kept as surrogates)."""

    def __init__(self, fd):
        self.fd, self.text = fd, None

    def __enter__(self):
        sys.stdout.flush()
        sys.stderr.flush()
        self.saved = os.dup(self.fd)
        self.file = tempfile.TemporaryFile()
        os.dup2(self.file.fileno(), self.fd)
        return self

    def __exit__(self, *exc_info):
        sys.stdout.flush()
        sys.stderr.flush()
        os.dup2(self.saved, self.fd)
        os.close(self.saved)
        self.file.seek(0)
        self.text = self.file.read()
        if not isinstance(self.text, str):
            self.text = self.text.decode('utf-8', 'surrogateescape')
        self.file.close()
        return False
