"""A copy of the project as git sees it, for the tests that build it the way a user would (the
clean clone's quick start, the wheel)."""
import os
import shutil
import subprocess

from runlib import ROOT, as_text


def copy_project(destination):
    """The files git knows (tracked, or new and not ignored) into destination, times kept; what
    was there before goes, except the copy's build folder, which a later run reuses."""
    listing = as_text(subprocess.check_output(['git', 'ls-files', '-z', '--cached', '--others',
                                               '--exclude-standard'], cwd=ROOT))
    if os.path.isdir(destination):
        for name in os.listdir(destination):
            if name != 'build':
                path = os.path.join(destination, name)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)
    else:
        os.makedirs(destination)
    for name in filter(None, listing.split('\0')):
        source = os.path.join(ROOT, name)
        if not os.path.lexists(source):  # deleted, not yet committed
            continue
        target = os.path.join(destination, name)
        if not os.path.isdir(os.path.dirname(target)):
            os.makedirs(os.path.dirname(target))
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
        else:
            shutil.copy2(source, target)
