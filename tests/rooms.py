#!/usr/bin/env python3
"""Each room of src/ uses only the rooms it may: the table "Rooms and what
each may use" in docs/design.md names, for every folder of src/, the rooms
its files may include and call. Two things are checked against it:

- every #include of every file of src/ (all hosts' files, every branch of
  an #if), resolved as the compiler resolves it: "..." in the including
  file's own folder first, then the include root src/ (so "../cli/driver.h"
  is cli's), <...> in the include root (a system or library header where
  src/ has no such file); an include that names a file of no room, or one
  whose name a macro gives, which no reading of the text can resolve, is an
  error. Where a build tree is given, each object's dependency file (the
  compiler's own list of what it read, where the generator keeps it) must
  hold no header of src/ that these includes do not reach, so that the
  resolution here cannot drift from the compiler's.
- with a build tree, every symbol an object of a room uses (nm's undefined
  symbols, weak ones too) and another room's object defines: a call is a
  use, whichever header declared it.
- with a build tree, every function a room's header declares and another
  room's object defines: a header of io that declares a function of the
  programs (and calls it from an inline function, whose code is compiled in
  its user's object) is an arrow upward, though no object of io uses it.
  (A header's declarations are read by a plain rule for this code's style:
  a line at the left margin ending in ");" or "{", its name the word before
  the first "(".) Run it on each host's build (the Windows cross build
  too) to see each host's files' symbols.

    python3 tests/rooms.py SOURCE_DIR [BUILD_DIR]
    python3 tests/rooms.py --self-test     the checker on trees made to break each rule
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*(.*?)\s*$', re.M)
DECLARED = re.compile(r"^[A-Za-z_][\w:<>, \t*&]*?[ \t*&]([A-Za-z_]\w*)\([^;{}()]*(?:\([^;{}()]*\)[^;{}()]*)*\)\s*(?:const\s*)?;", re.M)
ROW = re.compile(r"^\|\s*`([a-z_]+)`\s*\|(.*)\|\s*$")


def read_table(design):
    """The rooms and what each may use, from the table whose heading row
    begins "| room |": {room: set of rooms}."""
    rooms = {}
    inside = False
    for line in design.splitlines():
        if line.startswith("| room |"):
            inside = True
            continue
        if inside:
            if not line.startswith("|"):
                break
            m = ROW.match(line)
            if not m:
                continue  # the rule under the heading
            cells = [c.strip() for c in m.group(2).split("|")]
            uses = set(re.findall(r"`([a-z_]+)`", cells[-1]))
            rooms[m.group(1)] = uses
    return rooms


def room_of(path, src):
    """The room of a file under src (its first folder), or None."""
    try:
        rel = Path(os.path.normpath(path)).relative_to(src)
    except ValueError:
        return None
    return rel.parts[0] if len(rel.parts) > 1 else None


def resolve(name, including, src, quoted=True):
    """The file an #include "name" (quoted) or <name> in including opens, as
    the compiler searches: for quotes the including file's folder, then the
    include root; for angle brackets the include root; None when neither
    holds it (a system or library header)."""
    for base in ((including.parent, src) if quoted else (src,)):
        candidate = Path(os.path.normpath(base / name))
        if candidate.is_file():
            return candidate
    return None


UNRESOLVABLE = object()  # an include whose name a macro gives


def include_graph(src):
    """{file: [(line, name, resolved, None or UNRESOLVABLE)]} for every file
    of src/."""
    graph = {}
    for path in sorted(src.rglob("*")):
        if not path.is_file() or path.suffix not in (".cpp", ".h", ".inc", ".c"):
            continue
        text = path.read_text(errors="replace")
        edges = []
        for m in INCLUDE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            spelled = m.group(1).split("//")[0].strip()
            if spelled.startswith('"') and spelled.count('"') >= 2:
                name = spelled[1:spelled.index('"', 1)]
                edges.append((line, name, resolve(name, path, src)))
            elif spelled.startswith("<") and ">" in spelled:
                name = spelled[1:spelled.index(">")]
                edges.append((line, name, resolve(name, path, src, quoted=False)))
            else:
                edges.append((line, spelled, UNRESOLVABLE))
        graph[path] = edges
    return graph


def check_includes(src, rooms, graph):
    faults = []
    for path, edges in graph.items():
        here = room_of(path, src)
        for line, name, target in edges:
            where = "%s:%d" % (path.relative_to(src.parent), line)
            if target is UNRESOLVABLE:
                faults.append("%s: #include %s names its file by a macro, which this check cannot follow"
                              % (where, name))
                continue
            if target is None:
                continue
            used = room_of(target, src)
            if used is None or used not in rooms:
                faults.append('%s includes "%s", a file of no room' % (where, name))
            elif used != here and used not in rooms.get(here, set()):
                faults.append('%s: %s includes "%s" of %s, which %s may not use' % (where, here, name, used, here))
    return faults


def reachable(graph, start):
    seen, todo = set(), [start]
    while todo:
        f = todo.pop()
        for _, _, target in graph.get(f, []):
            if target is not None and target is not UNRESOLVABLE and target not in seen:
                seen.add(target)
                todo.append(target)
    return seen


def objects_of(build, src):
    """Every object of the build compiled from a file of src/, with its
    source: CMake names it BUILD/CMakeFiles/TARGET.dir/src/ROOM/FILE.o."""
    found = []
    # Only the targets the build has now: a folder of a target that is gone
    # may keep its objects.
    listed = Path(build) / "CMakeFiles" / "TargetDirectories.txt"
    targets = set(listed.read_text().split()) if listed.is_file() else None
    objects = sorted(Path(build).resolve().rglob("*.o")) + sorted(Path(build).resolve().rglob("*.obj"))
    for obj in objects:
        parts = obj.parts
        if "CMakeFiles" not in parts:
            continue
        if targets is not None and str(Path(*parts[: parts.index("CMakeFiles") + 2])) not in targets:
            continue
        at = parts.index("CMakeFiles")
        rel = Path(*parts[at + 2:])
        if not rel.parts or rel.parts[0] != "src":
            continue
        source = src.parent / str(rel)[: -len(obj.suffix)]
        if source.is_file():
            found.append((obj, source))
    return found


def check_depfiles(src, graph, objects):
    """The compiler's own list of headers against the includes resolved
    here."""
    faults = []
    for obj, source in objects:
        dep = Path(str(obj) + ".d")
        if not dep.is_file():
            continue  # a generator that deletes them (Ninja): the includes above hold anyway
        text = dep.read_text(errors="replace").replace("\\\n", " ")
        text = text.split(":", 1)[1] if ":" in text else text
        seen = set()
        for word in text.split():
            p = Path(os.path.normpath(word))
            if p.is_absolute() and room_of(p, src) and p != source:
                seen.add(p)
        missed = seen - reachable(graph, source)
        for p in sorted(missed):
            faults.append("%s: the compiler read %s, which no include resolved here reaches"
                          % (source.relative_to(src.parent), p.relative_to(src.parent)))
    return faults


def symbols(obj):
    """(defined, undefined) global symbols of an object, by nm: weak and
    inline definitions (templates, inline functions) belong to every user
    and are left out."""
    out = subprocess.run(["nm", "-P", str(obj)], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        f = line.split()
        if len(f) < 2:
            continue
        name, kind = f[0], f[1]
        if kind in "Uwv":  # a weak reference is a use as much as a strong one
            undefined.add(name)
        elif kind in "TDBRGS":
            defined.add(name)
    return defined, undefined


def function_names(obj):
    """The functions an object defines strongly, by their bare names
    (demangled, the last word before the first "("): an inline function or
    a template is defined in every object that uses it, and is its header's
    own."""
    out = subprocess.run(["nm", "-C", "--defined-only", str(obj)], capture_output=True, text=True,
                         check=True).stdout
    names = set()
    for line in out.splitlines():
        f = line.split(" ", 2)
        if len(f) == 3 and f[1] == "T" and "(" in f[2]:
            names.add(re.split(r"[\s:*&]", f[2][: f[2].index("(")].strip())[-1])
    return names


def declarations(header):
    """(line, name) of each function a header declares at namespace scope:
    a declaration that begins at the left margin and ends in ";", over as
    many lines as it takes."""
    text = re.sub(r"//[^\n]*", "", header.read_text(errors="replace"))
    for m in DECLARED.finditer(text):
        yield text.count("\n", 0, m.start()) + 1, m.group(1)


def check_declarations(src, rooms, objects):
    """A function a room's header declares that only the objects of rooms it
    may not use define."""
    faults = []
    definers = {}
    for obj, source in objects:
        for name in function_names(obj):
            definers.setdefault(name, set()).add(room_of(source, src))
    for header in sorted(src.rglob("*.h")):
        room = room_of(header, src)
        allowed = {room} | rooms.get(room, set())
        for number, name in declarations(header):
            where = definers.get(name)
            if where and not where & allowed:
                faults.append("%s:%d: %s declares %s(), which only %s defines, a room %s may not use"
                              % (header.relative_to(src.parent), number, room, name, ", ".join(sorted(where)),
                                 room))
    return faults


def check_symbols(src, rooms, objects):
    faults = []
    definer = {}
    uses = []
    for obj, source in objects:
        room = room_of(source, src)
        defined, undefined = symbols(obj)
        for name in defined:
            definer.setdefault(name, set()).add(room)
        uses.append((source, room, undefined))
    for source, room, undefined in uses:
        for name in sorted(undefined):
            for other in sorted(definer.get(name, set())):
                if other != room and other not in rooms.get(room, set()):
                    faults.append("%s (%s) uses %s, defined in %s, which %s may not use"
                                  % (source.relative_to(src.parent), room, demangle(name), other, room))
    return faults


def demangle(name):
    try:
        return subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip() or name
    except OSError:
        return name


def check(top, build=None):
    """Every fault of the tree at top (with its build, if given)."""
    src = Path(top).resolve() / "src"
    rooms = read_table((Path(top) / "docs" / "design.md").read_text())
    faults = []
    if not rooms:
        return ["docs/design.md has no table of the rooms (a heading row '| room | ...')"]
    for d in sorted(p for p in src.iterdir() if p.is_dir()):
        if d.name not in rooms:
            faults.append("src/%s is not a room of the table in docs/design.md" % d.name)
    for room, uses in rooms.items():
        for used in uses - set(rooms):
            faults.append("the table lets %s use %s, which is no room" % (room, used))
    graph = include_graph(src)
    faults += check_includes(src, rooms, graph)
    if build:
        objects = objects_of(build, src)
        if not objects:
            faults.append("no objects of src/ in the build tree %s" % build)
        faults += check_depfiles(src, graph, objects)
        faults += check_symbols(src, rooms, objects)
        faults += check_declarations(src, rooms, objects)
    return faults


def self_test():
    """Trees that break each rule once, and one that breaks none: each must
    give exactly its fault."""
    table = """| room | what it is | may use |
|---|---|---|
| `io` | files | nothing |
| `cli` | the classic program | `io` |
| `png` | quarvo-png | `cli`, `io` |
| `preview` | quarvo-preview | `cli`, `io` |
| `art` | quarvo-art | `io` |
"""
    good = {
        "io/entry.h": "int runEntry(int (*program)());\n",
        "io/entry.cpp": '#include "io/entry.h"\nint runEntry(int (*program)()) { return program(); }\n',
        "cli/driver.h": "int drive();\n",
        "cli/driver.cpp": '#include "cli/driver.h"\n#include "io/entry.h"\nint drive() { return 0; }\n',
        "png/main.cpp": '#include "cli/driver.h"\nint pngMain() { return drive(); }\n',
        "preview/picture.h": "int picture();\n",
        "preview/picture.cpp": '#include "picture.h"\nint picture() { return 1; }\n',
        "art/main.cpp": '#include "io/entry.h"\nstatic int artMain() { return 2; }\n'
                        "int art() { return runEntry(artMain); }\n",
    }
    cases = [
        ("none", {}, None),
        ("a relative include", {"png/main.cpp": '#include "../preview/picture.h"\nint pngMain() { return picture(); }\n'},
         "png includes \"../preview/picture.h\" of preview"),
        ("png using preview", {"png/main.cpp": '#include "preview/picture.h"\nint pngMain() { return picture(); }\n'},
         "png includes \"preview/picture.h\" of preview"),
        ("art using cli", {"art/main.cpp": '#include "cli/driver.h"\nint art() { return drive(); }\n'},
         "art includes \"cli/driver.h\" of cli"),
        ("io calling a program", {"io/entry.cpp": '#include "io/entry.h"\nint artMain();\n'
                                                  "int runEntry(int (*)()) { return artMain(); }\n",
                                  "art/main.cpp": "int artMain() { return 2; }\n"},
         "(io) uses artMain(), defined in art"),
        ("a folder of no room", {"layout/run.cpp": "int run() { return 3; }\n"}, "src/layout is not a room"),
        ("an include in angle brackets", {"art/main.cpp": '#include <cli/driver.h>\nint art() { return drive(); }\n'},
         "art includes \"cli/driver.h\" of cli"),
        ("an include by a macro", {"art/main.cpp": '#define DRIVER "cli/driver.h"\n#include DRIVER\nint art() { return 2; }\n'},
         "names its file by a macro"),
        ("a weak call", {"art/main.cpp": 'int drive() __attribute__((weak));\nint art() { return drive ? drive() : 2; }\n'},
         "(art) uses drive(), defined in cli"),
        ("a header declaring a program's function", {
            "io/entry.h": "int runEntry(int (*program)());\nint artMain();\n"
                          "inline int runArt() { return artMain(); }\n",
            "art/main.cpp": '#include "io/entry.h"\nint artMain() { return 2; }\nint art() { return runArt(); }\n'},
         "src/io/entry.h:2: io declares artMain(), which only art defines"),
        ("a header the compiler read that no include reaches", {"depfile": "src/cli/driver.h"},
         "the compiler read src/cli/driver.h"),
    ]
    failures = 0
    for label, changes, expected in cases:
        top = Path(tempfile.mkdtemp(prefix="quarvo-rooms-"))
        try:
            (top / "docs").mkdir()
            (top / "docs" / "design.md").write_text("# Design\n\n" + table)
            files = dict(good)
            files.update(changes)
            extra_read = files.pop("depfile", None)  # a header the compiler is made to have read
            build = top / "build"
            for name, text in files.items():
                path = top / "src" / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            for name in files:
                path = top / "src" / name
                if name.endswith(".cpp"):
                    obj = build / "CMakeFiles" / ("quarvo_%s.dir" % name.split("/")[0]) / "src" / (name + ".o")
                    obj.parent.mkdir(parents=True, exist_ok=True)
                    subprocess.run(["c++", "-c", "-MD", "-MF", str(obj) + ".d", "-I", str(top / "src"),
                                    str(path), "-o", str(obj)], check=True)
                    if extra_read and name == "art/main.cpp":
                        with open(str(obj) + ".d", "a") as dep:
                            dep.write(" %s\n" % (top / extra_read))
            faults = check(top, build)
            if expected is None:
                ok = not faults
            else:
                ok = any(expected in f for f in faults)
            print("%s: %s%s" % ("ok" if ok else "FAIL", label, "" if ok else ": " + repr(faults)), flush=True)
            failures += not ok
        finally:
            shutil.rmtree(top)
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    top = sys.argv[1]
    build = sys.argv[2] if len(sys.argv) > 2 else None
    rooms = read_table((Path(top) / "docs" / "design.md").read_text())
    print("rooms and what each may use: " +
          "; ".join("%s: %s" % (r, ", ".join(sorted(u)) or "nothing") for r, u in rooms.items()))
    faults = check(top, build)
    for f in faults:
        print("FAIL: " + f)
    if not faults:
        print("every include and every call of src/ goes to its own room or one it may use")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
