"""A file the program would not convert raises f05toxyz.Error carrying the
program's own report text, code and exit status; a warning of the program
becomes a ConversionWarning and the frames are read."""

import os
import re
import warnings

import pytest

import f05toxyz
from conftest import random_structure, real_field, run_program, structure

ONE = real_field("1000000000", 1, False)


def cut(text, records):
    return "".join(line + "\r\n" for line in text.split("\r\n")[:records])


GOOD = random_structure(11, 10, 3)
GOOD_LINES = GOOD.split("\r\n")
FIRST_COORDINATE = next(i for i, line in enumerate(GOOD_LINES) if line.endswith("    1"))

# name: (file content, or None for no file; index). Each is a path the
# program refuses; the expected report is what the program prints.
CASES = {
    # The block ends before its terminator: the file was cut short.
    "cut-in-block": (cut(GOOD, FIRST_COORDINATE + 4), 0),
    # No coordinate block at all (E exponents): found nothing, then the last record read.
    "no-block": (GOOD.replace("D", "E"), 0),
    "empty": ("", 0),
    "missing": (None, 0),
    # Letters in a coordinate field.
    "bad-coordinate-record": ("\r\n".join(GOOD_LINES[:FIRST_COORDINATE + 1] +
                                          ["    0.1000000000D+01    ABCDEFGHIJKLMNOPD+01    0.1000000000D+01    2"] +
                                          GOOD_LINES[FIRST_COORDINATE + 2:]), 0),
    # A letter among the atomic numbers: a diagnostic, IO-07.
    "bad-atomic-number": ("\r\n".join(GOOD_LINES[:4] + ["     abc" + GOOD_LINES[4][8:]] + GOOD_LINES[5:]), 0),
    # Fewer than five records before the end: the atomic numbers cannot be read.
    "too-short-for-numbers": ("T\r\n" + "".join(ONE * 3 + "    1\r\n") + ONE * 3 + "    0\r\n", 0),
    "too-many-atoms": (structure([1] * 1000, [[(ONE, ONE, ONE)] * 1000]), 0),
    # Frames of different sizes, read as --all.
    "frames-differ": (structure([6, 6], [[(ONE,) * 3] * 2, [(ONE,) * 3]]), ":"),
    "a-later-frame-cut": (cut(GOOD, len(GOOD_LINES) - 6), ":"),
    "directory": ("directory", 0),
}


def make(tmp_path, name):
    content, index = CASES[name]
    path = tmp_path / "F05"
    if content == "directory":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content.encode())
    return str(path), index


def program_options(index):
    return {0: [], -1: ["--last"], ":": ["--all"]}[index]


@pytest.mark.parametrize("name", sorted(CASES))
def test_error_carries_the_programs_report_code_and_status(converter, tmp_path, name):
    path, index = make(tmp_path, name)
    program = run_program(converter, "--xyz", *program_options(index), path, str(tmp_path / "out.xyz"))
    assert program.status in (1, 2), (name, program.lines())
    with pytest.raises(f05toxyz.Error) as raised:
        f05toxyz.read(path, index)
    error = raised.value
    assert error.status == program.status
    assert error.report == "\n".join(program.lines())
    assert str(error) == error.report
    code = re.match(r"\*ERR\* (\w\w-\d\d) ", program.lines()[0]) if program.status == 2 else None
    assert error.code == (code.group(1) if code else None)
    assert error.path == path
    # to_ase raises the same.
    with pytest.raises(f05toxyz.Error) as again:
        f05toxyz.to_ase(path, index)
    assert (again.value.report, again.value.code, again.value.status) == (error.report, error.code, error.status)


def test_each_case_gives_the_report_it_is_named_for(tmp_path):
    expected = {
        "cut-in-block": ("*** Data Not Found ***", None, 1),
        "no-block": ("*** Data Not Found ***\n*** Read Error ***\n*** Data Not Found ***", None, 1),
        "missing": ("*ERR* IO-21 file not found: " + str(tmp_path / "F05"), "IO-21", 2),
        "bad-coordinate-record": ("*** Read Error ***\n*** Data Not Found ***", None, 1),
        "too-many-atoms": ("*** Too Many Atoms ***", None, 1),
        "frames-differ": ("*** Frame 2 Has 1 Atoms, Frame 1 Has 2 ***", None, 1),
    }
    for name, (report, code, status) in expected.items():
        path, index = make(tmp_path, name)
        with pytest.raises(f05toxyz.Error) as raised:
            f05toxyz.read(path, index)
        assert (raised.value.report, raised.value.code, raised.value.status) == (report, code, status), name
        if os.path.lexists(path):
            os.rmdir(path) if os.path.isdir(path) else os.remove(path)
    path, _ = make(tmp_path, "bad-atomic-number")
    with pytest.raises(f05toxyz.Error) as raised:
        f05toxyz.read(path)
    assert raised.value.code == "IO-07"


def test_a_missing_file_is_also_a_file_not_found_error(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        f05toxyz.read(tmp_path / "nowhere")
    assert isinstance(raised.value, f05toxyz.MissingFileError)
    assert isinstance(raised.value, f05toxyz.Error)
    assert raised.value.code == "IO-21"


def test_a_warning_of_the_program_is_a_conversion_warning_and_the_frames_are_read(converter, tmp_path):
    # Tags 1, 3, 2: the program warns that the block is not tagged in order.
    path = tmp_path / "F05"
    path.write_bytes(structure([1, 1, 1], [[(ONE,) * 3] * 3], tags=[1, 3, 2]).encode())
    program = run_program(converter, "--xyz", str(path), str(tmp_path / "out.xyz"))
    assert program.status == 0
    assert program.errors.startswith(b"f05toxyz: warning: ")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        frame = f05toxyz.read(str(path))
    assert [str(w.message) for w in caught] == program.errors.decode().splitlines()
    assert all(w.category is f05toxyz.ConversionWarning for w in caught)
    assert len(frame) == 3
