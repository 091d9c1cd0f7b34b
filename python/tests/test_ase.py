"""to_ase gives what ase.io.read makes of the program's own --xyz output:
the same atoms, positions bit for bit, and the comment line's information
in atoms.info."""

import ase.io
import numpy
import pytest

import f05toxyz
from conftest import random_structure, run_program

ROUTES = [(0, []), (-1, ["--last"]), (":", ["--all"])]


@pytest.mark.parametrize("codata", [False, True], ids=["traditional", "codata"])
@pytest.mark.parametrize("index,options", ROUTES, ids=["first", "last", "all"])
def test_to_ase_equals_ase_reading_the_programs_output(converter, write, tmp_path, index, options, codata):
    path = write("F05", random_structure(21, 30, 4))
    output = str(tmp_path / "out.xyz")
    factor = ["--codata"] if codata else []
    program = run_program(converter, "--xyz", *options, *factor, path, output)
    assert program.status == 0, program.lines()
    expected = ase.io.read(output, index=":", format="extxyz")
    atoms = f05toxyz.to_ase(path, index, codata=codata)
    frames = atoms if isinstance(atoms, list) else [atoms]
    assert isinstance(atoms, list) == (index == ":")
    assert len(frames) == len(expected)
    for mine, theirs in zip(frames, expected):
        assert mine == theirs  # numbers, positions, cell and periodicity
        assert mine.get_chemical_symbols() == theirs.get_chemical_symbols()
        assert mine.positions.tobytes() == theirs.positions.tobytes()
        assert mine.info["input"] == theirs.info["input"]
        assert mine.info["program"] == theirs.info["program"]
        assert mine.info.get("bohr_radius") == theirs.info.get("bohr_radius")
        if "frame" in theirs.info:
            assert mine.info["frame"] == theirs.info["frame"]
        assert mine.info["title"] == "RUN 21 OF 30 ATOMS"
    assert [a.info["frame"] for a in frames] == {0: [1], -1: [4], ":": [1, 2, 3, 4]}[index]


def test_a_number_without_a_symbol_is_ases_dummy_atom(write):
    from conftest import real_field, structure
    one = real_field("1000000000", 1, False)
    atoms = f05toxyz.to_ase(write("F05", structure([0, 8, 111], [[(one,) * 3] * 3])))
    assert atoms.get_chemical_symbols() == ["X", "O", "X"]
    assert list(atoms.numbers) == [0, 8, 0]
    frame = f05toxyz.read(write("F05", structure([0, 8, 111], [[(one,) * 3] * 3])))
    assert list(frame.numbers) == [0, 8, 111]
    assert numpy.array_equal(atoms.positions, frame.positions)
