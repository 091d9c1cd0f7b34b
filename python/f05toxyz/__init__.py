"""The structure file F05 read by the f05toxyz converter's own run.

    import f05toxyz
    frame = f05toxyz.read("run017/F05")            # the first coordinate block
    last = f05toxyz.read("run017/F05", index=-1)   # the last one, as --last
    steps = f05toxyz.read("run017/F05", index=":") # every block, as --all
    atoms = f05toxyz.to_ase("run017/F05", index=-1)

Each frame holds exactly what ``f05toxyz --xyz`` writes: the positions are
the values of its six-fraction-digit text, in angstrom. A file the program
would not convert raises f05toxyz.Error with the program's report, code
and exit status; the program's warnings become ConversionWarning.
"""

import operator
import os
import warnings

from . import _f05toxyz

__all__ = ["Frame", "Error", "MissingFileError", "ConversionWarning", "read", "to_ase"]
__version__ = _f05toxyz.version

# The program's name and version, as its XYZ comment line gives them.
PROGRAM = "f05toxyz " + __version__
# The factor --codata names in the comment line.
CODATA_BOHR_RADIUS = "0.529177210903 angstrom (CODATA 2018)"


class Error(Exception):
    """A file the program would not convert.

    report: the program's console lines ("*** Read Error ***",
    "*ERR* IO-21 file not found: F05"), one per line; str(error) is the same.
    code: the diagnostic's code ("IO-21"), or None for a data problem.
    status: the program's exit status, 1 for a data problem, 2 for a
    diagnostic. path: the file as given.
    """

    def __init__(self, report, code, status, path):
        super().__init__(report)
        self.report = report
        self.code = code
        self.status = status
        self.path = path

    def __str__(self):
        return self.report


class MissingFileError(Error, FileNotFoundError):
    """The file does not exist (IO-21); also a FileNotFoundError."""

    def __init__(self, report, code, status, path):
        FileNotFoundError.__init__(self, report)
        Error.__init__(self, report, code, status, path)


class ConversionWarning(UserWarning):
    """What the program warns of ("f05toxyz: warning: ..."); the frames are read."""


class Frame:
    """One coordinate block as the standard XYZ form holds it.

    numbers: the atomic numbers as read (int32 array of n).
    symbols: the element symbols the XYZ form writes, "X" for a number
    without one (list of n str).
    positions: x, y, z in angstrom, the values of the written text
    (n x 3 float64 array; NaN where the program writes asterisks).
    title: the file's first header record without its trailing blanks.
    frame: the block's place in the file, from 1.
    input: the file's name as the program shows it.
    """

    __slots__ = ("numbers", "symbols", "positions", "title", "frame", "input")

    def __init__(self, numbers, symbols, positions, title, frame, input):
        self.numbers = numbers
        self.symbols = symbols
        self.positions = positions
        self.title = title
        self.frame = frame
        self.input = input

    def __len__(self):
        return len(self.symbols)

    def __repr__(self):
        return "Frame(frame={}, atoms={}, title={!r})".format(self.frame, len(self), self.title)


def _selection(index):
    """What the run reads for index, and how the frames read are picked.

    0 is the first block (the program's default run) and -1 the last (as
    --last); any other integer, ":" or a slice reads every block (as
    --all) and picks as a list would. Strings as ASE takes them: "3",
    "-1", ":", "2:8:2".
    """
    if isinstance(index, str):
        text = index.strip()
        if ":" in text:
            parts = text.split(":")
            if len(parts) > 3:
                raise ValueError("index {!r}: not a slice".format(index))
            try:
                index = slice(*(int(p) if p.strip() else None for p in parts))
            except ValueError:
                raise ValueError("index {!r}: not a slice".format(index)) from None
        else:
            try:
                index = int(text)
            except ValueError:
                raise ValueError("index {!r}: not an integer or a slice".format(index)) from None
    if isinstance(index, slice):
        return "all", index
    if isinstance(index, bool):
        raise TypeError("index must be an integer, ':' or a slice, not bool")
    try:
        index = operator.index(index)
    except TypeError:
        raise TypeError("index must be an integer, ':' or a slice, not {}".format(
            type(index).__name__)) from None
    if index == 0:
        return "first", 0
    if index == -1:
        return "last", 0
    return "all", index


def _converted(path, blocks, codata):
    """The run's outcome for path: its frames, or the program's error raised."""
    name = os.fsencode(path)
    outcome = _f05toxyz.read(name, blocks, bool(codata))
    for line in outcome["warnings"]:
        warnings.warn(line, ConversionWarning, stacklevel=4)
    if outcome["status"] != 0:
        report = "\n".join(outcome["reports"])
        code = outcome["code"] or None
        kind = MissingFileError if code == "IO-21" else Error
        raise kind(report, code, outcome["status"], path)
    title = outcome["title"]
    input_name = outcome["input"]
    return [Frame(numbers, symbols, positions, title, number, input_name)
            for number, numbers, symbols, positions in outcome["frames"]]


def read(path, index=0, codata=False):
    """The frame(s) of the structure file path (str, bytes or os.PathLike;
    "-" is standard input), as ``f05toxyz --xyz`` converts it.

    index: an integer counted as Python counts (0 the first block, -1 the
    last), ":" or a slice: a Frame for an integer, a list of Frames
    otherwise. Reading more than the first or the last block checks every
    block as --all does (each must have the first one's atom count).
    codata: the CODATA 2018 bohr radius instead of the traditional factor,
    as --codata.
    Raises Error (MissingFileError for a missing file) with the program's
    report, code and status; IndexError for an index past the blocks.
    """
    blocks, pick = _selection(index)
    frames = _converted(path, blocks, codata)
    if isinstance(pick, slice):
        return frames[pick]
    if blocks != "all":
        return frames[0]
    try:
        return frames[pick]
    except IndexError:
        raise IndexError("frame index {} out of range: {} holds {} coordinate block{}".format(
            pick, os.fsdecode(path), len(frames), "" if len(frames) == 1 else "s")) from None


def _atoms(frame, codata):
    from ase import Atoms

    info = {"title": frame.title, "frame": frame.frame, "input": frame.input, "program": PROGRAM}
    if codata:
        info["bohr_radius"] = CODATA_BOHR_RADIUS
    return Atoms(symbols=frame.symbols, positions=frame.positions, info=info)


def to_ase(path, index=0, codata=False):
    """As read, each frame an ase.Atoms: the symbols and positions, and in
    atoms.info the title, the frame, the input's name and the program (and
    with codata the factor, as the comment line names it). "X" is ASE's
    dummy atom, atomic number 0."""
    frames = read(path, index, codata)
    if isinstance(frames, list):
        return [_atoms(frame, codata) for frame in frames]
    return _atoms(frames, codata)
