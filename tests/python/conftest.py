# What the tests of the Python module share: a small tree of their own, and the script host
# for the texts that Lua scripts get for the same calls. The build's module comes first on
# the path (PYTHONPATH=build/python, as ctest sets it).
import os
import subprocess

import pytest


@pytest.fixture
def tree(tmp_path):
    """TREE/a.txt ("alpha\\nbeta\\n"), TREE/b.txt, TREE/c.txt, TREE/sub/, as a str path."""
    root = tmp_path / "tree"
    (root / "sub").mkdir(parents=True)
    (root / "a.txt").write_bytes(b"alpha\nbeta\n")
    (root / "b.txt").write_bytes(b"b")
    (root / "c.txt").write_bytes(b"")
    return str(root)


@pytest.fixture
def lua():
    """Runs a Lua script through the script host; its standard output."""
    host = os.environ.get("ZANDREL_HOST")
    if not host:
        pytest.skip("ZANDREL_HOST names no script host")

    def run(source, tmp_path, *arguments):
        script = tmp_path / "calls.lua"
        script.write_text(source)
        done = subprocess.run([host, str(script), *arguments], capture_output=True)
        assert done.returncode == 0, done.stderr.decode(errors="replace")
        return done.stdout.decode("utf-8", "surrogateescape")

    return run
