# The Python module end to end on a small tree of each test's own: the same objects, names,
# identity and error texts as a Lua script gets.
import gc
import os
import pathlib
import pydoc
import re
import subprocess
import sys
import textwrap

import pytest

import zandrel

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture
def fs():
    return zandrel.FileSystem()


def names(collection):
    return sorted(item.Name for item in collection)


# ---- Reading, writing, calling ------------------------------------------------------------


def test_gets_puts_and_calls_reach_the_disk(fs, tree):
    a = fs.GetFile(tree + "/a.txt")
    assert (a.Path, a.Name, a.Size, a.ParentFolder.Path) == (tree + "/a.txt", "a.txt", 11, tree)
    a.Name = "renamed.txt"
    assert a.Path == tree + "/renamed.txt"
    assert os.path.exists(tree + "/renamed.txt") and not os.path.exists(tree + "/a.txt")
    made = fs.CreateFileW(tree + "/new.txt", True)
    with made.OpenAsTextStream("ForWriting") as out:
        assert out.Write("written\n") is None
    assert pathlib.Path(tree, "new.txt").read_text() == "written\n"
    made.Move(fs.GetFolder(tree + "/sub"))
    assert os.path.exists(tree + "/sub/new.txt")
    assert fs.ConcatenatePaths("x", "y") == "x/y"


def test_names_match_without_regard_to_letter_case(fs, tree):
    a = fs.getfile(tree + "/a.txt")
    assert a.name == a.NAME == a.Name == "a.txt"
    assert fs.GETFOLDER(tree) == a.parentfolder


def test_collections_count_walk_once_and_keep_item_from_1(fs, tree):
    folder = fs.GetFolder(tree)
    files = folder.Files
    assert len(files) == files.Count == 3
    assert len(folder.SubFolders) == 1
    assert names(files) == ["a.txt", "b.txt", "c.txt"]
    walked = list(files)
    assert walked[0] == files.Item(1) and walked[2] == files.Item(3)
    assert [x.Name for x in folder.SubFolders] == ["sub"]
    assert fs.GetFile(tree + "/b.txt") in files
    with pytest.raises(TypeError, match=re.escape(
            'files[1]: a collection takes no index: use coll.Item(i), which counts from 1 as in '
            "Lua, or list(coll)[i], which counts from 0")):
        files[1]
    with pytest.raises(TypeError, match="has no len"):
        len(folder)
    with pytest.raises(TypeError, match="is not iterable"):
        iter(folder)
    assert bool(fs.GetFolder(tree + "/sub").Files) is True  # an empty collection is an object


def test_identity_is_the_objects(fs, tree):
    a1, a2, b = fs.GetFile(tree + "/a.txt"), fs.GetFile(tree + "/a.txt"), fs.GetFile(tree + "/b.txt")
    assert a1 == a2 and hash(a1) == hash(a2) and a1 is not a2
    assert a1 != b and not (a1 == tree + "/a.txt")
    assert len({a1, a2, b, *fs.GetFolder(tree).Files}) == 3
    assert fs.GetFolder("/").ParentFolder is None


def test_dir_lists_the_members_and_help_shows_the_lua_table(fs, tree, lua, tmp_path):
    a = fs.GetFile(tree + "/a.txt")
    members = dir(a)
    assert {"Name", "Size", "Path", "OpenAsTextStream", "Move"} <= set(members)
    assert "_NewEnum" not in dir(fs.GetFolder(tree).Files)
    shown = pydoc.render_doc(a, renderer=pydoc.plaintext)
    python_rows = [line[4:].strip() for line in shown.splitlines() if line.startswith(" |  ")]
    lua_rows = lua('help(FileSystem:GetFile(arg[1] .. "/a.txt"))', tmp_path, tree).splitlines()
    # The same rows, each call as its language writes it.
    as_python = [row.replace("obj:", "obj.").strip() for row in lua_rows]
    assert python_rows[: len(as_python)] == as_python
    assert a.OpenAsTextStream.__doc__.startswith("  method   obj.OpenAsTextStream(mode String)")


# ---- Conversions ----------------------------------------------------------------------------


def test_values_convert_both_ways(fs, tree):
    assert fs.FolderExists(tree) is True and fs.FileExists(tree + "/none") is False
    assert isinstance(fs.GetFile(tree + "/a.txt").Size, int)
    assert fs.GetFile(pathlib.Path(tree) / "a.txt").Name == "a.txt"  # os.PathLike
    assert fs.GetFile(os.fsencode(tree + "/a.txt")).Name == "a.txt"  # bytes
    files = fs.GetFolder(tree).Files
    assert files.Item(1.0) == files.Item(1)  # an integral float is an integer


def test_64_bit_integers_and_doubles_convert_both_ways(fs, tree):
    big = tree + "/big.bin"
    with open(big, "wb") as out:
        out.truncate(5 << 30)  # sparse: past what 32 bits hold
    assert fs.GetFile(big).Length == 5 << 30 == os.stat(big).st_size
    a = fs.GetFile(tree + "/a.txt")
    assert a.DateLastModified == pytest.approx(os.stat(tree + "/a.txt").st_mtime_ns / 1e9, abs=1e-6)
    a.DateLastModified = 1_000_000_000.25
    assert os.stat(tree + "/a.txt").st_mtime_ns == 1_000_000_000_250_000_000
    a.DateLastModified = 1_500_000_000  # an int where a Double is wanted
    assert isinstance(a.DateLastModified, float) and a.DateLastModified == 1_500_000_000.0
    with pytest.raises(OverflowError, match=r"argument 1 \(seconds\): .* out of the range of a double"):
        a.DateLastModified = 10 ** 400
    with pytest.raises(TypeError, match=r"argument 1 \(seconds\) must be a number; got a string"):
        a.DateLastModified = "now"


def test_a_name_that_is_not_utf8_round_trips(fs, tree):
    raw = os.fsencode(tree) + b"/caf\xe9-\xff.txt"
    with open(raw, "wb") as out:
        out.write(b"12345")
    found = [f for f in fs.GetFolder(tree).Files if f.Name.startswith("caf")]
    assert len(found) == 1
    name = found[0].Name
    assert os.fsencode(name) == b"caf\xe9-\xff.txt"
    assert fs.GetFile(tree + "/" + name) == found[0]
    assert fs.GetFile(raw).Size == 5
    assert os.fsencode(found[0].Path) == raw


@pytest.mark.parametrize(
    "call, error, text",
    [
        ("fs.GetFolder([])", TypeError,
         "fs.GetFolder(list): argument 1 (path) must be a string; got a list"),
        ("fs.GetFolder(3)", TypeError, "fs.GetFolder(3): argument 1 (path) must be a string; got 3"),
        ("fs.GetFolder(None)", TypeError,
         "fs.GetFolder(None): argument 1 (path) must be a string; got None"),
        ("a.Move(fs)", TypeError,
         'a.Move(fs) on "TREE/a.txt": argument 1 (destination) must be a folder object; got a '
         "file system object"),
        ("fs.CreateFileW(TREE, 'x')", TypeError,
         'fs.CreateFileW("TREE", "x"): argument 2 (overwrite) must be a Boolean; got a string'),
        ("files.Item(1.5)", TypeError,
         "files.Item(1.5): argument 1 (index) must be a 32-bit integer; got 1.5"),
        ("files.Item(2 ** 40)", OverflowError,
         "files.Item(1099511627776): argument 1 (index): 1099511627776 is out of the range of a "
         "32-bit integer"),
        ("fs.GetFolder('\\ud800')", TypeError,
         "argument 1 (path): the text has no UTF-8 form"),
        ("fs.GetFolder()", TypeError, "fs.GetFolder(): takes 1 argument (path String); 0 given"),
        ("fs.GetFolder(path=TREE)", TypeError, "takes its arguments by position, not by keyword"),
        ("fs.Nme", AttributeError, "fs.Nme: 0x80020006 unknown name (close names: Name)"),
        ("files.Cont", AttributeError, "files.Cont: 0x80020006 unknown name (close names: Count)"),
        ("setattr(a, 'Sise', 3)", AttributeError,
         'a.Sise = 3 on "TREE/a.txt": 0x80020006 unknown name (close names: Size)'),
        ("delattr(a, 'Name')", AttributeError, "a member cannot be deleted"),
        ("setattr(a, 'Size', 3)", AttributeError,
         'a.Size = 3 on "TREE/a.txt": 0x80020003 member not found: Size is a read-only property'),
    ],
)
def test_refused_arguments_and_names_say_which(fs, tree, call, error, text):
    files = fs.GetFolder(tree).Files
    a = fs.GetFile(tree + "/a.txt")
    with pytest.raises(error) as raised:
        eval(call, {"fs": fs, "files": files, "a": a, "TREE": tree})
    assert text.replace("TREE", tree) in str(raised.value)
    assert not isinstance(raised.value, zandrel.Error)


def test_streams_close_as_context_managers_and_give_their_lines(fs, tree):
    with fs.GetFile(tree + "/a.txt").OpenAsTextStream("ForReading") as s:
        assert s.ReadLine() == "alpha"
    with pytest.raises(zandrel.Error, match="0x80070006 invalid handle"):
        s.ReadLine()
    with fs.GetFile(tree + "/a.txt").OpenAsTextStream("ForReading") as s:
        assert list(s) == ["alpha", "beta"] and list(s) == [] and s.AtEndOfStream
    with pytest.raises(zandrel.Error, match="the next item of a loop: 0x80070006 invalid handle"):
        list(s)
    with pytest.raises(TypeError, match="does not support the context manager protocol"):
        with fs.GetFolder(tree):
            pass


# ---- Errors: the Lua host's texts --------------------------------------------------------

# Each failing call as Python and Lua write it, with literal arguments (so that the message
# shows the call as written).
FAILING_CALLS = [
    ('fs.CopyFileW("TREE/a.txt", "TREE/b.txt", False)',
     'fs:CopyFileW("TREE/a.txt", "TREE/b.txt", false)'),
    ('a.OpenAsTextStream("forWriting")', 'a:OpenAsTextStream("forWriting")'),
    ("stream.ReadLine()", "stream:ReadLine()"),
    ('a.Name = "b.txt"', 'a.Name = "b.txt"'),
    ("stream.AtEndOfLine = True", "stream.AtEndOfLine = true"),
    ("files.Item(7)", "files:Item(7)"),
    ('fs.GetFolder("TREE/no/such")', 'fs:GetFolder("TREE/no/such")'),
    ('fs.DeleteFileW("TREE/none.txt")', 'fs:DeleteFileW("TREE/none.txt")'),
    ('fs.GetFile("TREE/sub")', 'fs:GetFile("TREE/sub")'),
    ('folder.Move(folder)', 'folder:Move(folder)'),
]


def test_errors_are_the_lua_hosts_texts(fs, tree, lua, tmp_path):
    calls = [(p.replace("TREE", tree), l.replace("TREE", tree)) for p, l in FAILING_CALLS]
    prologue = (
        'folder = fs.GetFolder("TREE")\na = fs.GetFile("TREE/a.txt")\n'
        'stream = a.OpenAsTextStream("ForReading")\nstream.Close()\nfiles = folder.Files\n'
    ).replace("TREE", tree)
    body = "".join(
        f"try:\n    {p}\nexcept (zandrel.Error, AttributeError) as e:\n"
        f"    print(e, getattr(e, 'code', None), sep='\\t')\n"
        f"else:\n    print('no error')\n" for p, _ in calls)
    lua_prologue = (
        'local fs = FileSystem\nlocal folder = fs:GetFolder("TREE")\n'
        'local a = fs:GetFile("TREE/a.txt")\nlocal stream = a:OpenAsTextStream("ForReading")\n'
        'stream:Close()\nlocal files = folder.Files\n').replace("TREE", tree)
    lua_source = lua_prologue + "".join(
        f"do local ok, e = pcall(function() {l} end) print(e, e and e.code) end\n"
        for _, l in calls)
    shown = {}
    exec(compile(prologue + body, "calls.py", "exec"), {"fs": fs, "zandrel": zandrel, "print":
         lambda *values, sep=" ": shown.setdefault("py", []).append(sep.join(map(str, values)))})
    lua_lines = lua(lua_source, tmp_path).splitlines()
    location = re.compile(r"^calls\.(py|lua):\d+: ")
    assert len(shown["py"]) == len(lua_lines) == len(calls)
    for (python_call, lua_call), python_line, lua_line in zip(calls, shown["py"], lua_lines):
        (python_text, python_code), (lua_text, lua_code) = (
            location.sub("", python_line).split("\t"), location.sub("", lua_line).split("\t"))
        assert python_text.startswith(python_call), python_line
        assert lua_text.startswith(lua_call), lua_line
        assert python_text[len(python_call):] == lua_text[len(lua_call):]
        # The same code, but where Python raises AttributeError (a read-only property).
        assert python_code in (lua_code, "None"), python_line


def test_an_error_carries_its_parts(fs, tree):
    with pytest.raises(zandrel.Error) as raised:
        fs.GetFolder(tree + "/none")
    e = raised.value
    assert isinstance(e, OSError)
    assert (e.code, e.call, e.arguments, e.path, e.reason) == (
        0x80004005, f'fs.GetFolder("{tree}/none")', (tree + "/none",), tree + "/none",
        "no such file or folder")
    assert str(e).endswith(": 0x80004005 unspecified failure: no such file or folder")
    assert re.match(r"test_zandrel\.py:\d+: fs\.GetFolder", str(e))
    folder = fs.GetFolder(tree)
    with pytest.raises(zandrel.Error) as raised:
        folder.Move(folder)  # the path it would have had
    assert (raised.value.path, raised.value.arguments) == (tree + "/tree", (folder,))
    with pytest.raises(zandrel.Error) as raised:
        folder.Name = "tree"  # no path of its own: the object's
    assert (raised.value.path, raised.value.reason) == (tree, "the new name is the old one")


# ---- The stub, leaks, the module as a program --------------------------------------------


# The README's example, run by the main command on the tree.
def test_the_main_command_runs_the_readme_example(tree, tmp_path):
    readme = (SOURCE_DIR / "README.md").read_text()
    section = readme[readme.index("## Use from Python"):]
    example = section[section.index("```python\n") + 10:section.index("```\n", 10)]
    script = tmp_path / "example.py"
    script.write_text(example.replace("/some/folder", tree))
    environment = dict(os.environ, ZANDREL_PROGRAM=os.environ.get("ZANDREL_HOST", "zandrel"),
                       ZANDREL_PYTHON=sys.executable)
    done = subprocess.run(["sh", str(SOURCE_DIR / "scripts" / "zandrel.sh"), str(script)],
                          capture_output=True, text=True, env=environment)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert sorted(lines[:3]) == ["a.txt 11", "b.txt 1", "c.txt 0"]
    assert re.match(r'example\.py:\d+: fs\.GetFolder\("/no/such"\): 0x80004005 ', lines[-1])
    assert lines[-1].endswith(" 0x80004005 no such file or folder")


def test_the_stub_is_what_the_descriptions_say():
    stub = SOURCE_DIR / "python" / "zandrel.pyi"
    assert zandrel._interface_stub() == stub.read_text(), "run sh scripts/update-docs.sh"
    compile(stub.read_text(), str(stub), "exec")


# Once a script lets go of its objects, no tie is left, but for the one of the setting
# controllers that an application root made by Application() keeps for the process.
def test_a_script_leaves_no_tie_alive(tree):
    script = textwrap.dedent(f"""
        import gc, zandrel
        def work():
          fs = zandrel.FileSystem()
          folder = fs.GetFolder({tree!r})
          for f in folder.Files:
              f.Name, f.Size, f.ParentFolder
          it = iter(folder.SubFolders)
          next(it)
          with fs.GetFile({tree!r} + "/a.txt").OpenAsTextStream("ForReading") as s:
              next(iter(s))
          try:
              folder.Move(folder)
          except zandrel.Error as e:
              kept = e
          zandrel.SystemConfiguration().OperatingSystem
          assert zandrel.live_ties() > 0
          return kept
        kept = work()
        del kept
        gc.collect()
        print(zandrel.live_ties())
        zandrel.Application().SettingControllers.Count
        print(zandrel.live_ties())
        for _ in range(3):
            work()
            zandrel.Application().SettingControllers.Item("tour")
        gc.collect()
        print(zandrel.live_ties())
        """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "0\n1\n1\n"


# Every member of every object the tree gives, read or called with arguments no parameter
# takes: each answers with a value or one of the module's exceptions, never anything else.
def test_every_member_answers_wrong_arguments_with_an_exception(fs, tree):
    a = fs.GetFile(tree + "/a.txt")
    objects = [fs, fs.GetFolder(tree), a, fs.GetFolder(tree).Files, fs.GetFolder(tree).SubFolders,
               a.OpenAsTextStream("ForReading"), zandrel.SystemConfiguration(),
               zandrel.Application(), zandrel.Application().SettingControllers]
    expected = (zandrel.Error, TypeError, OverflowError, AttributeError)
    for obj in objects:
        for name in dir(obj):
            try:
                member = getattr(obj, name)
            except expected:
                continue
            if not isinstance(member, type(fs.GetFolder)):
                continue
            for arguments in [(object(),), ([], {}), (2 ** 70, "x", None), (None,) * 9]:
                with pytest.raises(expected):
                    member(*arguments)
