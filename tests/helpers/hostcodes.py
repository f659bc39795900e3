"""The integer codes of the simulated host by name, for every test: those of morvconst, which the
build makes from the host's table of codes (src/host/host_codes.txt)."""
from morvconst import *  # noqa: F401,F403
