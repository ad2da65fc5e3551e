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

The headers a file includes count too: a constant, alias, typedef, static
function or unscoped enumerator a project header declares at namespace
scope, and a macro any header (the system's too) defines, is seen by the
files after its includer. Two files go into one batch only when each such
name of one that appears as a word in the other (or in the project headers
the other includes) reaches the other the same way (from the same header; a
macro, an alias or a typedef: with the same definition), so that two
headers declaring one name differently (two platform headers' S_OK, a
library's TRUE macro against a header's TRUE constant) never meet; nor do
two files that see one name, one as a class and the other as a function.
The files that may share a batch with the fewest others are placed first.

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
# The standard headers of the libraries' precompiled header
# (cmake/QzUnity.cmake), which every file of a batch sees.
PRECOMPILED = ["cstddef", "cstdint", "cstring", "cstdlib", "vector", "string", "algorithm", "map", "memory",
               "utility"]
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
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
PREPROCESSOR = re.compile(r"^[ \t]*#(?:[^\n\\]|\\.)*", re.M)
# Declarations at namespace scope, one statement (comments, strings and
# preprocessor lines taken out) at a time.
CONSTANT = re.compile(r"^(?:(?:static|inline|extern)\s+)*(?:constexpr|const)\b[^=({\[]*?\b([A-Za-z_]\w*)\s*"
                      r"(?:\[[^\]]*\]\s*)*(?:=|\{|\(|$)", re.S)
ALIAS = re.compile(r"^using\s+([A-Za-z_]\w*)\s*=")
TYPEDEF = re.compile(r"^typedef\b.*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*$", re.S)
STATIC_FUNCTION = re.compile(r"^static\b[^=;]*?\b([A-Za-z_]\w*)\s*\(", re.S)


def preprocessor_words(entry):
    """One file's compile command, as the preprocessor alone runs it."""
    words = shlex.split(entry["command"])
    at = words.index("-o")
    words = [w for w in words[:at] + words[at + 2:] if w != "-MD"]
    for flag in ("-MT", "-MF"):
        while flag in words:
            at = words.index(flag)
            del words[at:at + 2]
    return words


def includes(entry):
    """The headers one file includes, directly or not."""
    out = subprocess.run(preprocessor_words(entry) + ["-M"], capture_output=True, text=True,
                         cwd=entry["directory"]).stdout
    return sorted(set(out.replace("\\\n", " ").split()[2:]))


def macros(entry):
    """The macros defined at the end of one file in a batch (its headers',
    the precompiled header's and its own), name -> definition, but for the
    system's own (a leading underscore)."""
    precompiled = [word for header in PRECOMPILED for word in ("-include", header)]
    out = subprocess.run(preprocessor_words(entry) + precompiled + ["-E", "-dM"], capture_output=True, text=True,
                         cwd=entry["directory"]).stdout
    found = {}
    for line in out.splitlines():
        define = re.match(r"#define (\w+)(\([^)]*\))? ?(.*)", line)
        if define and not define.group(1).startswith("_"):
            found[define.group(1)] = (define.group(2) or "") + define.group(3)
    return found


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


def header_names(text):
    """The names a project header declares at namespace scope that a second
    declaration elsewhere would clash with, so that its includer's batch
    gives them to the files after it, as (name, how, namespace): how is None
    for constants, static functions and the enumerators of unscoped
    enumerations, and for aliases and typedefs, which may be declared again
    as the same type, the declaration; namespace is the innermost named
    namespace they are in (a file that never writes its name cannot see
    them unqualified), "" at the top. Names of a class's scope are not
    among them.
    Second, the classes (and enumerations) and the functions it declares at
    namespace scope, as (name, namespace, "type" or "function"): a class
    and a function of one name in one scope clash too."""
    text = COMMENT.sub(" ", text)
    found = {}
    text = PREPROCESSOR.sub(" ", STRING.sub('""', text))
    # The open braces: ("namespace", name) for a namespace (name "" for an
    # unnamed or inline one, and for extern "C"), "enum" for an unscoped
    # enumeration at namespace scope, False for anything else.
    stack = []
    start = 0
    kinds = set()

    def scope():
        names = [entry[1] for entry in stack if entry and entry != "enum" and entry[1]]
        return names[-1] if names else ""

    def add(name, how):
        found.setdefault((name, scope()), how)

    def add_kind(piece):
        declared = TYPE_HEAD.match(piece)
        if declared:
            kinds.add((declared.group(1), scope(), "type"))
            return
        declared = FUNCTION.match(piece)
        if declared and declared.group(1) not in KEYWORDS:
            kinds.add((declared.group(1), scope(), "function"))

    for brace in re.finditer(r"[{};]", text):
        piece = " ".join(text[start:brace.start()].split())
        start = brace.end()
        at_namespace = all(stack)
        if brace.group() == "{":
            namespace = re.match(r'^(inline\s+)?namespace\s*([\w:]*)\s*$|^extern\s+""$', piece)
            if at_namespace and not namespace:
                if re.match(r"^(typedef\s+)?enum\b(?!\s+(class|struct)\b)", piece):
                    add_kind(piece)
                    stack.append("enum")
                    continue
                function = STATIC_FUNCTION.match(piece)
                if function:
                    add(function.group(1), None)
                else:
                    add_kind(piece)
            if namespace:
                inline = namespace.group(1) or not namespace.group(2)
                stack.append(("namespace", "" if inline else namespace.group(2).split("::")[-1]))
            else:
                stack.append(False)
        elif brace.group() == "}":
            if stack and stack[-1] == "enum":
                stack.pop()
                if all(stack):
                    for item in piece.split(","):
                        name = re.match(r"\s*([A-Za-z_]\w*)", item)
                        if name:
                            add(name.group(1), None)
            elif stack:
                stack.pop()
        elif piece and at_namespace and not (stack and stack[-1] == "enum"):
            for pattern in (CONSTANT, ALIAS, TYPEDEF, STATIC_FUNCTION):
                declared = pattern.match(piece)
                if declared:
                    add(declared.group(1), "=" + piece if pattern in (ALIAS, TYPEDEF) else None)
                    break
            else:
                add_kind(piece)
    return [(name, how, namespace) for (name, namespace), how in found.items()], kinds


TYPE_HEAD = re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+"
                       r"(?:\[\[[^\]]*\]\]\s*|alignas\s*\([^)]*\)\s*)*([A-Za-z_]\w*)", re.S)
FUNCTION = re.compile(r"^(?:template\s*<.*?>\s*)?[^()=]*?\b([A-Za-z_]\w*)\s*\(", re.S)
KEYWORDS = {"decltype", "alignas", "noexcept", "operator", "sizeof", "static_assert", "requires", "explicit",
            "__attribute__", "using", "typedef"}

# The fixed-width integer types as this machine (x86-64 Linux) defines them.
FIXED_WIDTH = {"int8_t": "schar", "uint8_t": "unsigned char", "int16_t": "short", "uint16_t": "unsigned short",
               "int32_t": "int", "uint32_t": "unsigned", "int64_t": "long", "uint64_t": "unsigned long",
               "intptr_t": "long", "uintptr_t": "unsigned long", "ssize_t": "long", "size_t": "unsigned long"}


def aliased_type(declaration):
    """The type an alias or typedef declaration names, as written."""
    using = re.match(r"^=using\s+\w+\s*=\s*(.*)$", declaration, re.S)
    if using:
        return using.group(1)
    typedef = re.match(r"^=typedef\s+(.*?)\b\w+\s*((?:\[[^\]]*\]\s*)*)$", declaration, re.S)
    return typedef.group(1) + typedef.group(2) if typedef else declaration


def clashes(names, words, others):
    """Whether a name of `names` (triples of a name, where it comes from and
    its namespace) that `others` does not have in the same way is among
    `words`, with its namespace."""
    return any(name in words and (not namespace or namespace in words)
               for name, _, namespace in names - others)


def apart(first, second, info):
    """Whether two files may not share a batch."""
    own, usings, words, names, seen_as = info[first]
    other_own, other_usings, other_words, other_names, other_seen_as = info[second]
    if (usings, OPTIONS.get(first, ())) != (other_usings, OPTIONS.get(second, ())):
        return True
    if own & other_words or other_own & words:
        return True
    # The names the files' headers declare: each must reach the other file,
    # when it mentions it, from the same header.
    if clashes(names, other_words, other_names) or clashes(other_names, words, names):
        return True
    # A name one file sees as a class and the other as a function.
    for key in seen_as.keys() | other_seen_as.keys():
        mine, others = seen_as.get(key, frozenset()), other_seen_as.get(key, frozenset())
        if mine != others and len(mine | others) > 1:
            return True
    return False


def batches(files, info, size):
    """Packs the files into batches of at most `size` whose files cannot see
    each other's file-local names and whose files have the same options of
    their own (files with options of their own, the interpreter's, are left
    out of batches by main). The files that may share a batch with the
    fewest others are placed first, while every batch still has room for
    them: fewer batches (and fewer files alone) than in folder order."""
    others = {path: sum(apart(path, other, info) for other in files if other != path) for path in files}
    open_batches = []
    for path in sorted(files, key=lambda path: (-others[path], path)):
        for batch in open_batches:
            if len(batch) < size and not any(apart(path, other, info) for other in batch):
                batch.append(path)
                break
        else:
            open_batches.append([path])
    return [sorted(batch) for batch in open_batches]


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
        missing = [e for e in entries if "macros" not in cache[e["file"]]]
        for entry, found in zip(missing, pool.map(macros, missing)):
            cache[entry["file"]]["macros"] = found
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

    # The names each project header declares, keyed by where they come
    # from: an alias or typedef by the type it names (the same type twice is
    # no clash), any other name by its header.
    project_headers = sorted({h for e in entries for h in cache[e["file"]]["headers"] if h.startswith(ROOT + "/")})
    declared, kinds = {}, {}
    for header in project_headers:
        declared[header], kinds[header] = header_names(open(header, encoding="utf-8", errors="replace").read())
    # The names some header declares as a class and another as a function.
    kinds_of = collections.defaultdict(set)
    for found in kinds.values():
        for name, namespace, kind in found:
            kinds_of[(name, namespace)].add(kind)
    mixed = {key for key, found in kinds_of.items() if len(found) > 1}
    aliases = collections.defaultdict(set)
    for found in declared.values():
        for name, how, _ in found:
            if how:
                aliases[name].add(aliased_type(how))

    def same_type(text, depth=0):
        words = []
        for word in re.findall(r"\w+|[^\w\s]", text):
            if word in FIXED_WIDTH:
                word = FIXED_WIDTH[word]
            elif depth < 8 and len(aliases.get(word, ())) == 1:
                word = same_type(next(iter(aliases[word])), depth + 1)
            words.append(word)
        return " ".join(" ".join(words).replace("unsigned int", "unsigned").replace("signed char", "schar")
                        .split())

    header_declared = {header: frozenset((name, "=" + same_type(aliased_type(how)) if how else header, namespace)
                                         for name, how, namespace in found)
                       for header, found in declared.items()}

    def names_of(header):
        return header_declared[header]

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
        # The macros by their definitions: the same one twice is no clash.
        names = {(name, "#" + body, "") for name, body in record["macros"].items()}
        for header in headers:
            if header.startswith(ROOT + "/"):
                names |= names_of(header)
        # How the file sees each name declared as a class in one header and
        # as a function in another.
        seen_as = collections.defaultdict(set)
        for header in headers:
            for name, namespace, kind in kinds.get(header, ()):
                if (name, namespace) in mixed:
                    seen_as[(name, namespace)].add(kind)
        info[entry["file"]] = (frozenset(own), frozenset(record["usings"]), frozenset(words), frozenset(names),
                               {key: frozenset(found) for key, found in seen_as.items()})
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
