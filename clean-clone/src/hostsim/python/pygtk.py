"""Version selector of the toolkit bindings: only version 2.0 is installed."""

_AVAILABLE = '2.0'


def require(version):
    """Selects the bindings of the given version; anything but "2.0" is not installed."""
    if version != _AVAILABLE:
        raise ValueError('required version %r not found (available: %r)'
                         % (version, _AVAILABLE))
