"""The wheel's build: setuptools' build_ext runs the project's CMake build of the Python 3
modules for the interpreter that runs it (no Python 2.7, no tests), then installs its component
"wheel" (cmake/wheel.cmake: the modules, the host libraries beside them in morv.libs/, the
Python files and the runner) into the wheel's tree.

    /usr/bin/python3 -m build --no-isolation --wheel
    pip install --no-build-isolation .

The CMake build stays in build/wheel/ (next to the project's own builds), so a second wheel
builds only what changed."""
import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
BUILD_BASE = os.path.join(ROOT, 'build', 'wheel')


class CMakeBuild(build_ext):
    """build_ext by CMake: the one Extension below stands for everything cmake/wheel.cmake lists,
    and tells setuptools that the wheel is for this interpreter and platform."""

    def run(self):
        if self.inplace:
            sys.exit('morv: an in-place (editable) install is not supported; '
                     'use scripts/morv-python on a build of the tree instead')
        build = os.path.join(self.build_temp, 'cmake')
        # The wheel is made for installing: a warning of another compiler than the project's
        # does not stop it (the project's own builds keep -Werror).
        self.spawn(['cmake', '-S', ROOT, '-B', build, '-DMORV_PYTHON2=OFF', '-DMORV_TESTS=OFF',
                    '-DMORV_WERROR=OFF', '-DPYTHON3=' + sys.executable])
        self.spawn(['cmake', '--build', build, '-j', str(self.parallel or os.cpu_count() or 2)])
        self.spawn(['cmake', '--install', build, '--component', 'wheel', '--strip',
                    '--prefix', os.path.abspath(self.build_lib)])
        self.installed = manifest(build)

    def get_outputs(self):
        return getattr(self, 'installed', [])


def manifest(build):
    """The files the last install of the component wheel wrote."""
    with open(os.path.join(build, 'install_manifest_wheel.txt')) as f:
        return f.read().splitlines()


os.makedirs(BUILD_BASE, exist_ok=True)
setup(ext_modules=[Extension('morv', sources=[])], cmdclass={'build_ext': CMakeBuild},
      options={'build': {'build_base': BUILD_BASE}, 'egg_info': {'egg_base': BUILD_BASE}})
