"""The index picks frames as a Python list would: 0 the first block (the
program's default run), -1 the last (as --last), anything else from every
block (as --all); a list for a slice or ":"."""

import pytest

import f05toxyz
from conftest import random_structure


@pytest.fixture
def five_frames(write):
    return write("F05", random_structure(31, 4, 5))


@pytest.mark.parametrize("index,frames", [
    (0, 1), (-1, 5), (1, 2), (4, 5), (-2, 4), (-5, 1),
    (":", [1, 2, 3, 4, 5]), (slice(None), [1, 2, 3, 4, 5]), (slice(1, None, 2), [2, 4]),
    (slice(-2, None), [4, 5]), (slice(7, None), []), ("1:3", [2, 3]), ("::-2", [5, 3, 1]),
    ("-1", 5), ("2", 3), (" 0 ", 1),
], ids=lambda value: repr(value))
def test_index_picks_like_a_list(five_frames, index, frames):
    result = f05toxyz.read(five_frames, index)
    if isinstance(frames, list):
        assert isinstance(result, list)
        assert [frame.frame for frame in result] == frames
    else:
        assert isinstance(result, f05toxyz.Frame)
        assert result.frame == frames


def test_the_frames_picked_are_the_frames_of_the_whole(five_frames):
    every = f05toxyz.read(five_frames, ":")
    for k in range(-5, 5):
        assert f05toxyz.read(five_frames, k).positions.tobytes() == every[k].positions.tobytes()


@pytest.mark.parametrize("index", [5, -6, 100])
def test_an_index_past_the_blocks_is_an_index_error(five_frames, index):
    with pytest.raises(IndexError, match="holds 5 coordinate blocks"):
        f05toxyz.read(five_frames, index)


@pytest.mark.parametrize("index,error", [
    (1.0, TypeError), (True, TypeError), (None, TypeError), ([0], TypeError),
    ("first", ValueError), ("1:2:3:4", ValueError), ("a:b", ValueError),
], ids=lambda value: repr(value))
def test_an_index_of_another_kind_is_refused(five_frames, index, error):
    with pytest.raises(error):
        f05toxyz.read(five_frames, index)


def test_paths_may_be_bytes_or_path_objects(five_frames):
    import pathlib
    import os
    by_name = f05toxyz.read(five_frames)
    for path in (pathlib.Path(five_frames), os.fsencode(five_frames)):
        assert f05toxyz.read(path).positions.tobytes() == by_name.positions.tobytes()
