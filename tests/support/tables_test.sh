#!/usr/bin/env bash
# The tables (cmake/linux-architectures.txt, cmake/windows-cpus.txt, cmake/wine-roots.txt) as each
# of their readers reads them: every cell that CMake read at configure (CELLS, one "TABLE KEY
# COLUMN VALUE" a line, - as it stands) is the one that harness/architecture-fact and
# scripts/lib/tables.py give, and the three find the same rows in the same order.
#   tables_test.sh CELLS
set -euo pipefail
cells=$1
project=$(cd "$(dirname "$0")/../.." && pwd)
source "$project/tests/support/checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
checks_start "$scratch"

# The same cells, by the Python reader.
python3 - "$project" >"$scratch/python" <<'PYTHON'
import sys
sys.path.insert(0, f"{sys.argv[1]}/scripts/lib")
import tables
files = {"linux": "linux-architectures.txt", "windows": "windows-cpus.txt", "wine-roots": "wine-roots.txt"}
keys = {"linux": "architecture", "windows": "cpu", "wine-roots": "root"}
for table, file in files.items():
    for row in tables.rows(tables.TABLES / file, keys[table]):
        for column, value in row.items():
            print(table, row[keys[table]], column, value)
PYTHON
# table key column: fact, by the shell reader, with its option for each table.
table_option() { [ "$1" = linux ] || echo "--$1"; }
while read -r table key column _; do
    mapfile -t option < <(table_option "$table")
    echo "$table $key $column $("$project/harness/architecture-fact" "${option[@]}" "$key" "$column")"
done <"$cells" >"$scratch/shell"

for table in linux windows wine-roots; do
    expect "CMake read rows of the $table table" 0 "" grep -q "^$table " "$cells"
done
expect "the shell reader reads each cell as CMake does" 0 "" diff "$cells" "$scratch/shell"
expect "the Python reader reads each cell as CMake does" 0 "" diff "$cells" "$scratch/python"
for table in linux windows wine-roots; do
    mapfile -t option < <(table_option "$table")
    key=$(awk -v table="$table" '$1 == table { print $3; exit }' "$cells")
    expect "the shell reader's $table rows, in order, are CMake's" 0 "" \
        diff <(awk -v table="$table" '$1 == table { print $2 }' "$cells" | uniq) \
        <("$project/harness/architecture-fact" "${option[@]}" --all "$key")
done
checks_done
