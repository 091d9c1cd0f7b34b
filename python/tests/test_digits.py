"""Every coordinate the module gives is the value of the text the program
writes with --xyz, on generated files: one and several frames, every
choice of blocks, both factors."""

import math

import numpy
import pytest

import f05toxyz
from conftest import random_structure, real_field, run_program, structure, xyz_frames

# (seed, atoms, frames): a lone atom, a small molecule, an optimisation, the
# most atoms a block may hold.
FILES = [(1, 1, 1), (2, 3, 1), (3, 12, 6), (4, 40, 3), (5, 999, 2)]
ROUTES = [("first", 0, []), ("last", -1, ["--last"]), ("all", ":", ["--all"])]


def assert_same_frames(frames, program_frames, numbers_read):
    assert len(frames) == len(program_frames)
    for frame, (comment, atoms) in zip(frames, program_frames):
        assert len(frame) == len(atoms)
        assert frame.positions.shape == (len(atoms), 3)
        assert frame.positions.dtype == numpy.float64
        assert frame.symbols == [atom[0] for atom in atoms]
        assert list(frame.numbers) == numbers_read
        expected = numpy.array([[float(text) for text in atom[1:]] for atom in atoms]).reshape(-1, 3)
        # Bit for bit: the same doubles a reader of the text gets.
        assert frame.positions.tobytes() == expected.tobytes(), comment


@pytest.mark.parametrize("seed,atoms,frames", FILES, ids=["{}-atoms-{}-frames".format(a, f) for _, a, f in FILES])
@pytest.mark.parametrize("codata", [False, True], ids=["traditional", "codata"])
@pytest.mark.parametrize("route", ROUTES, ids=[r[0] for r in ROUTES])
def test_positions_are_the_values_of_the_written_text(converter, write, seed, atoms, frames, codata, route):
    _, index, options = route
    text = random_structure(seed, atoms, frames)
    path = write("F05", text)
    factor = ["--codata"] if codata else []
    program = run_program(converter, "--xyz", *options, *factor, path, "-")
    assert program.status == 0, program.errors
    result = f05toxyz.read(path, index, codata=codata)
    chosen = result if isinstance(result, list) else [result]
    numbers = [int(line[i:i + 8]) for line in text.split("\r\n")[4:4 + (atoms + 7) // 8]
               for i in range(0, len(line), 10)]
    assert_same_frames(chosen, xyz_frames(program.output), numbers[:atoms])
    expected_numbers = {"first": [1], "last": [frames], "all": list(range(1, frames + 1))}[route[0]]
    assert [frame.frame for frame in chosen] == expected_numbers
    assert all(frame.title == "RUN {} OF {} ATOMS".format(seed, atoms) for frame in chosen)
    assert all(frame.input == path for frame in chosen)


def test_large_and_small_values_keep_the_programs_digits(converter, write):
    # Exponents to the edge of the field: 10^9 bohr is still written, and
    # values whose seventh fraction digit decides the rounding.
    path = write("F05", random_structure(7, 200, 2, exponents=(-7, -6, -5, 5, 7, 8, 9)))
    for codata in (False, True):
        program = run_program(converter, "--xyz", "--all", *(["--codata"] if codata else []), path, "-")
        assert program.status == 0, program.errors
        frames = f05toxyz.read(path, ":", codata=codata)
        for frame, (_, atoms) in zip(frames, xyz_frames(program.output)):
            for position, atom in zip(frame.positions, atoms):
                assert [float(text) for text in atom[1:]] == list(position)


def test_a_value_too_wide_for_the_field_is_nan_where_the_program_writes_asterisks(converter, write):
    wide = real_field("2000000000", 11, False)  # 2e10 bohr: over 10^10 angstrom
    fine = real_field("1000000000", 1, True)
    path = write("F05", structure([6], [[(wide, fine, fine)]]))
    program = run_program(converter, "--xyz", path, "-")
    assert program.status == 0, program.errors
    (_, atoms), = xyz_frames(program.output)
    assert set(atoms[0][1]) == {"*"}
    frame = f05toxyz.read(path)
    assert math.isnan(frame.positions[0, 0])
    assert list(frame.positions[0, 1:]) == [float(atoms[0][2]), float(atoms[0][3])]


@pytest.mark.parametrize("title,expected", [
    ("GENERATED STRUCTURE", "GENERATED STRUCTURE"),
    (" LEADING BLANK KEPT   ", " LEADING BLANK KEPT"),
    ("TRAILING CR\r", "TRAILING CR"),
    ("", ""),
    ("   ", ""),
    ("caf\u00e9 \u00e0 l'eau\t", "caf\u00e9 \u00e0 l'eau\t"),
    ("x" * 1024, "x" * 1024),
], ids=["plain", "blanks", "cr", "empty", "only-blanks", "utf8-tab", "whole-record"])
def test_title_is_the_first_header_record_without_trailing_blanks(write, title, expected):
    path = write("F05", structure([1], [[(real_field("1000000000", 1, False),) * 3]], title=title))
    assert f05toxyz.read(path).title == expected


def test_a_title_byte_outside_utf8_shows_as_an_escape(tmp_path):
    text = structure([1], [[(real_field("1000000000", 1, False),) * 3]], title="T")
    path = tmp_path / "F05"
    path.write_bytes(b"T\xff" + text.encode()[1:])
    assert f05toxyz.read(str(path)).title == "T\\xff"


def test_standard_input_is_read_when_the_path_is_a_dash(write):
    import subprocess
    import sys
    text = random_structure(8, 5, 2)
    done = subprocess.run([sys.executable, "-c",
                           "import f05toxyz\nf = f05toxyz.read('-', -1)\nprint(f.input, f.frame, len(f))"],
                          input=text.encode(), capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.decode() == "standard input 2 5\n"
