"""The limits the package's docstrings quote, as the compiled part holds them.

A docstring names a limit as ``{max_threads}``; `documented` puts the number in at
import, so help() and the rendered docs say what the code checks. Other braces (such
as ``{"whole", "band"}``) are left alone.
"""
from __future__ import annotations

import re
from typing import Callable, Dict, TypeVar

from . import _vornix

LIMITS: Dict[str, int] = {
    "strip_rows": _vornix._strip_rows,  # rows of one call of the band function
    "max_threads": _vornix._max_threads,  # threads of a band render
    "max_side": _vornix._max_side,  # each side of a picture, in pixels
    "default_side": _vornix._default_side,  # each side when neither size nor out is given
    "spare_megabytes": _vornix._spare_pixel_bytes >> 20,  # the pixels a bool picture keeps for the next
    "fastest_level": _vornix._fastest_level,  # zlib levels that save_png takes
    "smallest_level": _vornix._smallest_level,
    "default_level": _vornix._default_level,
}

_PLACE = re.compile(r"\{([a-z_]+)\}")

_F = TypeVar("_F", bound=Callable[..., object])


def fill(text: str, **extra: int) -> str:
    """text with each ``{name}`` of a limit (or of extra) replaced by its number; an unknown name is a KeyError."""
    values = {**LIMITS, **extra}
    return _PLACE.sub(lambda m: str(values[m.group(1)]), text)


def documented(function: _F, **extra: int) -> _F:
    """function with the limits (and extra, a module's own numbers) filled into its docstring."""
    function.__doc__ = fill(function.__doc__ or "", **extra)
    return function
