"""The README's Python example runs as it stands, on a run of several blocks."""

import os
import re

from conftest import SOURCE_DIR, random_structure


def test_readme_example_runs(tmp_path, monkeypatch):
    readme = (SOURCE_DIR / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```\n", readme, re.S)
    assert blocks, "no Python example in the README"
    os.mkdir(tmp_path / "run017")
    (tmp_path / "run017" / "F05").write_bytes(random_structure(17, 5, 3).encode())
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(compile(blocks[0], "README.md", "exec"), names)
    assert names["frame"].frame == 1
    assert [f.frame for f in names["steps"]] == [1, 2, 3]
    assert names["atoms"].info["frame"] == 3
    assert names["frame"].title == "RUN 17 OF 5 ATOMS"
