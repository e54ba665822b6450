"""The project's tables of targets, read by column name, as CMake and harness/architecture-fact
read them: rows of cells separated by |, after a heading row "# <key> | <column> | ...".

    rows(table, key)   each row of the table at `table`, in its order, a dictionary by column name
    windows_cpus()     cmake/windows-cpus.txt's rows, keyed by winget's name for the CPU ("cpu")
"""
import pathlib
import re

TABLES = pathlib.Path(__file__).resolve().parents[2] / "cmake"


def rows(table, key):
    columns, found = [], []
    for line in open(table, encoding="utf-8"):
        cells = [cell.strip() for cell in line.removeprefix("#").split("|")]
        if re.match(rf"#\s*{re.escape(key)}\s*\|", line):
            columns = cells
        elif not line.startswith("#") and line.strip():
            if not columns:
                raise SystemExit(f"{table}: a row before the heading row (# {key} | ...)")
            found.append(dict(zip(columns, cells, strict=True)))
    return found


def windows_cpus():
    return rows(TABLES / "windows-cpus.txt", "cpu")
