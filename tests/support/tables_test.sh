#!/usr/bin/env bash
# The tables of targets (cmake/linux-architectures.txt, cmake/windows-cpus.txt) as each of their
# readers reads them: every cell that CMake read at configure (CELLS, one "TABLE KEY COLUMN VALUE"
# a line, - as it stands) is the one that harness/architecture-fact and scripts/lib/tables.py
# give, and the three find the same rows in the same order.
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
for table, key in (("linux", "architecture"), ("windows", "cpu")):
    path = tables.TABLES / ("linux-architectures.txt" if table == "linux" else "windows-cpus.txt")
    for row in tables.rows(path, key):
        for column, value in row.items():
            print(table, row[key], column, value)
PYTHON
# table key column: fact
while read -r table key column _; do
    option=()
    [ "$table" = linux ] || option=(--windows)
    echo "$table $key $column $("$project/harness/architecture-fact" "${option[@]}" "$key" "$column")"
done <"$cells" >"$scratch/shell"

expect "CMake read rows from both tables" 0 "" grep -q '^windows ' "$cells"
expect "the shell reader reads each cell as CMake does" 0 "" diff "$cells" "$scratch/shell"
expect "the Python reader reads each cell as CMake does" 0 "" diff "$cells" "$scratch/python"
for table in linux windows; do
    option=()
    [ "$table" = linux ] || option=(--windows)
    key=$(awk -v table="$table" '$1 == table { print $3; exit }' "$cells")
    expect "the shell reader's $table rows, in order, are CMake's" 0 "" \
        diff <(awk -v table="$table" '$1 == table { print $2 }' "$cells" | uniq) \
        <("$project/harness/architecture-fact" "${option[@]}" --all "$key")
done
checks_done
