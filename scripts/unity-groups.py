#!/usr/bin/env python3
"""Writes cmake/UnityGroups.cmake: the batches the optimised build compiles
its large libraries in (one compiler run a batch).

Files of one batch share one translation unit, so a file-local name of one
(a name in an anonymous namespace, a static function, a namespace-scope
constant, an unscoped enumerator), a macro it defines or a using-directive
or using-declaration it makes is seen by the files after it. Two files go
into one batch only when neither can see such a thing of the other: no
file-local name or macro of one appears as a word in the other, and both
make the same using-directives and using-declarations. So a batch compiles
to what its files compile to alone, and a file added later, in no batch,
compiles alone until this script is run again.

Needs clang-query (Debian package clang-tools). Usage:
    scripts/unity-groups.py [--jobs N] [--size N]
It configures a file-by-file optimised build in build/unity-scan to learn the
compile commands, reads every file of the libraries below with clang-query
and writes the batches.
"""
import argparse
import collections
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The libraries batched.
TARGETS = ["platform", "framework", "engine", "rescomp_lib", "appbuild_lib"]
# Each file's options of its own (a file's command beyond its target's).
OPTIONS = {}
# Headers that declare the same names differently, so that no batch may
# include both; and system headers full of macros and short global names,
# whose includers compile alone.
APART = [("engine/core/text/ValueLayout.h", "framework/foundation/DataObject.h"),
         ("platform/win32/FrameWindows.h", "platform/win32/Sound.h"),
         ("engine/chart/objects/DrawingObjects.h", "engine/forms/model/FormLayouts.h"),
         ("engine/commands/TableCommandSupport.h", "framework/views/docking/DockingView.h")]
ALONE = re.compile(r"^/usr/include/X11/")
# GCC options clang does not know; they change code generation only.
GCC_ONLY = re.compile(r"^-m(memcpy|memset)-strategy=|^-frounding-math$")

MATCHERS = [
    # File-local names at namespace scope (internal linkage), and the
    # using-directives, using-declarations and aliases made there.
    "namedDecl(isExpansionInMainFile(), unless(hasExternalFormalLinkage()),"
    " hasDeclContext(anyOf(translationUnitDecl(), namespaceDecl())))",
    "namedDecl(isExpansionInMainFile(), anyOf(usingDirectiveDecl(), usingDecl(), namespaceAliasDecl()),"
    " hasDeclContext(anyOf(translationUnitDecl(), namespaceDecl())))",
    # Enumerators of unscoped enumerations, which land in the enclosing scope.
    "enumConstantDecl(isExpansionInMainFile(), hasDeclContext(enumDecl(unless(isScoped()),"
    " hasDeclContext(anyOf(translationUnitDecl(), namespaceDecl())))))",
]
NODE = re.compile(r"^(\w+Decl) 0x[0-9a-f]+ <[^>]*> (?:(?:line|col):\d+(?::\d+)? )?(.*)$")
SKIP_WORDS = {"used", "referenced", "implicit", "invalid", "struct", "class", "union", "enum",
              "constexpr", "static", "inline", "hidden", "typename", "definition"}
WORD = re.compile(r"[A-Za-z_]\w*")
DEFINE = re.compile(r"^\s*#\s*define\s+(\w+)", re.M)
UNDEF = re.compile(r"^\s*#\s*undef\s+(\w+)", re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def includes(entry):
    """The headers one file includes, directly or not."""
    words = shlex.split(entry["command"])
    at = words.index("-o")
    words = [w for w in words[:at] + words[at + 2:] if w != "-MD"]
    for flag in ("-MT", "-MF"):
        while flag in words:
            at = words.index(flag)
            del words[at:at + 2]
    out = subprocess.run(words + ["-M"], capture_output=True, text=True, cwd=entry["directory"]).stdout
    return sorted(set(out.replace("\\\n", " ").split()[2:]))


def scan(entry, scan_dir):
    """The file-local names, the using set and the words of one file."""
    path = entry["file"]
    names, usings = set(), set()
    args = ["clang-query", "-p", scan_dir, path, "-c", "set output dump"]
    for matcher in MATCHERS:
        args += ["-c", "match " + matcher]
    out = subprocess.run(args, capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = NODE.match(line)
        if not m:
            continue
        kind, rest = m.groups()
        if kind in ("UsingDirectiveDecl", "UsingDecl", "NamespaceAliasDecl"):
            usings.add(kind + " " + rest)
            continue
        for word in rest.split():
            if word in SKIP_WORDS:
                continue
            if WORD.fullmatch(word):
                names.add(word)
            break
    text = open(path, encoding="utf-8", errors="replace").read()
    macros = set(DEFINE.findall(text)) - set(UNDEF.findall(text))
    words = set(WORD.findall(COMMENT.sub(" ", text)))
    if "(anonymous" in out and not names and "error:" in out:
        sys.exit(f"clang-query could not read {path}:\n{out[-2000:]}")
    return path, sorted(names | macros), sorted(usings), sorted(words), includes(entry)


def batches(files, info, size):
    """Packs the files, in folder order, into batches of at most `size` whose
    files cannot see each other's file-local names and whose files have the
    same options of their own (files with options of their own, the
    interpreter's, are left out of batches by main)."""
    open_batches = []
    for path in files:
        own, usings, words = info[path]
        usings = (usings, OPTIONS.get(path, ()))
        for batch in open_batches:
            if len(batch["files"]) >= size or batch["usings"] != usings:
                continue
            if own & batch["words"] or batch["own"] & words:
                continue
            batch["files"].append(path)
            batch["own"] |= own
            batch["words"] |= words
            break
        else:
            open_batches.append({"files": [path], "own": set(own), "words": set(words), "usings": usings})
    return [b["files"] for b in open_batches]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--size", type=int, default=16)
    parser.add_argument("--rescan", action="store_true",
                        help="read every file again rather than only those changed since the last scan")
    options = parser.parse_args()
    scan_dir = os.path.join(ROOT, "build", "unity-scan")
    subprocess.run(["cmake", "-S", ROOT, "-B", scan_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DQZ_TESTS=OFF", "-DQZ_BENCH=OFF", "-DQZ_UNITY_BUILD=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    commands = json.load(open(os.path.join(scan_dir, "compile_commands.json")))
    by_target = collections.defaultdict(list)
    kept = []
    for entry in commands:
        words = shlex.split(entry["command"])
        own_options = tuple(w for w in words if GCC_ONLY.match(w))
        if own_options:
            OPTIONS[entry["file"]] = own_options
        words = [w for w in words if not GCC_ONLY.match(w)]
        entry["command"] = shlex.join(words)
        kept.append(entry)
        output = words[words.index("-o") + 1]
        target = output.split("/CMakeFiles/")[1].split(".dir/")[0]
        if target in TARGETS and entry["file"].endswith(".cpp"):
            by_target[target].append(entry)
    # clang-query reads the commands without GCC's own options.
    with open(os.path.join(scan_dir, "compile_commands.json"), "w") as f:
        json.dump(kept, f)
    entries = [e for target in TARGETS for e in by_target[target]]
    # What each file declares, kept with the file's time between runs.
    cache_path = os.path.join(scan_dir, "unity-names.json")
    cache = {} if options.rescan or not os.path.exists(cache_path) else json.load(open(cache_path))
    stale = [e for e in entries
             if cache.get(e["file"], {}).get("mtime") != os.path.getmtime(e["file"])]
    with ThreadPoolExecutor(options.jobs) as pool:
        for path, own, usings, words, headers in pool.map(lambda e: scan(e, scan_dir), stale):
            cache[path] = {"mtime": os.path.getmtime(path), "own": own, "usings": usings, "words": words,
                           "headers": headers}
        missing = [e for e in entries if "headers" not in cache[e["file"]]]
        for entry, headers in zip(missing, pool.map(includes, missing)):
            cache[entry["file"]]["headers"] = headers
    with open(cache_path, "w") as f:
        json.dump(cache, f)
    # A file sees the words of the project's headers it includes as well as
    # its own: a file-local name of a file before it must not meet them.
    header_words = {}

    def words_of(header):
        if header not in header_words:
            text = open(header, encoding="utf-8", errors="replace").read()
            header_words[header] = set(WORD.findall(COMMENT.sub(" ", text)))
        return header_words[header]

    info = {}
    for entry in entries:
        record = cache[entry["file"]]
        headers = record["headers"]
        if any(ALONE.match(h) for h in headers):
            continue
        words = set(record["words"])
        for header in headers:
            if header.startswith(ROOT + "/"):
                words |= words_of(header)
        # A header of a pair that must stay apart stands as a word of its
        # includers and as a name of the others'.
        own = set(record["own"])
        for first, second in APART:
            for mine, other in ((first, second), (second, first)):
                if os.path.join(ROOT, mine) in headers:
                    words.add("#" + mine)
                    own.add("#" + other)
        info[entry["file"]] = (frozenset(own), frozenset(record["usings"]), frozenset(words))
    lines = ["# Written by scripts/unity-groups.py: the batches the optimised build",
             "# compiles its libraries in. A file in no batch compiles alone.", ""]
    for target in TARGETS:
        files = sorted(e["file"] for e in by_target[target] if e["file"] in info)
        for number, batch in enumerate(batches(files, info, options.size)):
            # The interpreter's files with options of their own are the
            # hot path the benchmarks measure: they compile alone, as before.
            if len(batch) < 2 or batch[0] in OPTIONS:
                continue
            lines.append(f"qz_unity_group({target} {target}_{number}")
            lines += ["    " + os.path.relpath(path, ROOT) for path in batch]
            lines.append(")")
    with open(os.path.join(ROOT, "cmake", "UnityGroups.cmake"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
