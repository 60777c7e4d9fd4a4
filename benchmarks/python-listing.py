# The Python module's side of the folder benchmarks, in a process of its own:
#   python-listing.py FOLDER module-first|scandir-first
#     one pass over FOLDER through the module (`for f in folder.Files: f.Name, f.Size`) and one
#     of os.scandir + entry.stat() (the peer) in the order given; prints the module's seconds
#     and the peer's, and fails when the two passes disagree
#   python-listing.py FILE property COUNT
#     COUNT reads of FILE's Name; prints the seconds they took
import os
import sys
import time

import zandrel


def module_pass(folder):
    total = 0
    for f in zandrel.FileSystem().GetFolder(folder).Files:
        total += len(f.Name) + f.Size
    return total


def scandir_pass(folder):
    total = 0
    with os.scandir(folder) as entries:
        for entry in entries:
            if not entry.is_dir():
                total += len(entry.name) + entry.stat().st_size
    return total


def timed(work, argument):
    start = time.perf_counter()
    result = work(argument)
    return time.perf_counter() - start, result


if sys.argv[2] == "property":
    f = zandrel.FileSystem().GetFile(sys.argv[1])
    count = int(sys.argv[3])
    start = time.perf_counter()
    for _ in range(count):
        f.Name
    print(time.perf_counter() - start)
else:
    passes = [module_pass, scandir_pass]
    if sys.argv[2] == "scandir-first":
        passes.reverse()
    figures = {work: timed(work, sys.argv[1]) for work in passes}
    (mine, total), (peer, expected) = figures[module_pass], figures[scandir_pass]
    if total != expected:
        sys.exit(f"the module's pass summed {total}, the peer's {expected}")
    print(mine, peer)
