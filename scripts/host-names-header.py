#!/usr/bin/env python3
"""Writes <quelt_names.h>: the prototypes, for host code, of the loader
symbols that the host build renames to quelt_<name>.

usage: host-names-header.py LIST LIBC_INCLUDE_DIR OUTPUT

Each name of LIST declared in the loader's libc headers gets its declaration
with the name prefixed; the loader's own records become the host-side
mirrors of <host_vfs.h> (struct stat -> quelt_stat, ...) so that the header
can be included next to the host's libc headers.
"""
import pathlib
import re
import sys

# Loader types as host code spells them.
TYPE_MAP = [
    (r"\bstruct stat\b", "struct quelt_stat"),
    (r"\bstruct dirent\b", "struct quelt_dirent"),
    (r"\bstruct iovec\b", "struct quelt_iovec"),
    (r"\bDIR\b", "struct __DIR"),
    (r"\bFILE\b", "ConsoleNode"),
]


def read_list(path):
    names = []
    for line in pathlib.Path(path).read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, _, prototype = line.partition("\t")
        names.append((name.strip(), prototype.strip()))
    return names


def declarations(include_dir):
    """Maps each declared name of the libc headers to its declaration."""
    found = {}
    for header in sorted(pathlib.Path(include_dir).rglob("*")):
        if not header.is_file():
            continue
        text = header.read_text()
        text = re.sub(r"//[^\n]*", "", text)
        text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
        text = "\n".join(line for line in text.splitlines()
            if not line.lstrip().startswith("#"))
        text = re.sub(r"__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)", "",
            text)
        text = re.sub(r'extern\s+"C"\s*\{|\}', ";", text)
        for statement in text.split(";"):
            statement = " ".join(statement.split())
            if "typedef" in statement or "{" in statement:
                continue
            match = (re.match(r"^(.*?\W)(\w+)\s*\((.*)\)$", statement)
                or re.match(r"^(extern .*?\W)(\w+)$", statement))
            if match:
                found[match.group(2)] = statement
    return found


def renamed(statement, name):
    statement = re.sub(r"\b%s\b" % re.escape(name), "quelt_" + name,
        statement, count=1)
    for pattern, replacement in TYPE_MAP:
        statement = re.sub(pattern, replacement, statement)
    return statement + ";"


def main():
    list_path, include_dir, output = sys.argv[1:4]
    declared = declarations(include_dir)
    lines = []
    missing = []
    for name, prototype in read_list(list_path):
        if prototype:
            lines.append(prototype.replace("%s", "quelt_" + name) + ";")
        elif name in declared:
            lines.append(renamed(declared[name], name))
        elif not name.startswith("_Z"):
            missing.append(name)
    if missing:
        sys.exit("host-names-header: no declaration in the loader's libc "
            "headers for: " + " ".join(missing))
    header = [
        "// Generated from " + pathlib.Path(list_path).name
            + " by scripts/host-names-header.py: do not edit.",
        "// The loader symbols that the host build renames, as host code",
        "// calls them.",
        "#ifndef QUELT_NAMES_H",
        "#define QUELT_NAMES_H",
        "",
        "#include <stdarg.h>",
        "#include <stddef.h>",
        "#include <sys/types.h>",
        "",
        "struct quelt_stat;",
        "struct quelt_dirent;",
        "struct quelt_iovec;",
        "struct __DIR;",
        "struct stage2_args;",
        "class ConsoleNode;",
        "",
        "extern \"C\" {",
        "",
    ] + lines + ["", "}", "", "#endif", ""]
    pathlib.Path(output).parent.mkdir(parents=True, exist_ok=True)
    new_text = "\n".join(header)
    old = pathlib.Path(output)
    if not old.exists() or old.read_text() != new_text:
        old.write_text(new_text)


if __name__ == "__main__":
    main()
