"""Colours of the host."""
from typing import Any, Iterator, Union

_PyMorvColor_API: object
"""The capsule of entries through which the morv module makes and reads colours."""


class RGB:
    """RGB(r, g, b, a=1.0): a colour; components are floats 0.0 to 1.0, or ints 0 to 255
    (read as 0 to 255). rgb[i] and len(rgb) see it as (r, g, b, a)."""

    def __init__(self, r: Union[int, float], g: Union[int, float], b: Union[int, float],
                 a: Union[int, float] = 1.0) -> None:
        """Makes the colour."""
    @property
    def r(self) -> float:
        """Red, 0.0 to 1.0."""
    @r.setter
    def r(self, value: float) -> None: ...
    @property
    def g(self) -> float:
        """Green, 0.0 to 1.0."""
    @g.setter
    def g(self, value: float) -> None: ...
    @property
    def b(self) -> float:
        """Blue, 0.0 to 1.0."""
    @b.setter
    def b(self, value: float) -> None: ...
    @property
    def a(self) -> float:
        """Alpha, 0.0 to 1.0."""
    @a.setter
    def a(self, value: float) -> None: ...
    def copy(self) -> RGB:
        """A new colour holding a copy of this one."""
    def __getitem__(self, index: int) -> float:
        """Component index of (r, g, b, a)."""
    def __setitem__(self, index: int, value: float) -> None:
        """Sets component index of (r, g, b, a)."""
    def __delitem__(self, index: int) -> None:
        """Refused: TypeError "cannot delete color components"."""
    def __len__(self) -> int:
        """4."""
    def __lt__(self, other: RGB) -> bool:
        """Orders colours by their components."""


def rgb_from(value: Any) -> RGB:
    """Reads a value as a colour the way the morv module does: an RGB, (r, g, b[, a]) of ints
    0 to 255 or floats 0.0 to 1.0, "#rrggbb" or a colour name; TypeError or ValueError
    otherwise."""
