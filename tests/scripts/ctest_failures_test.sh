#!/usr/bin/env bash
# scripts/lib/ctest-failures on what this machine's ctest really prints: a scratch project whose
# fixture's setup fails, so that the six tests needing it are not run (ctest lists them first, by
# number), beside one test that fails on its own and one that passes. The summary must name the
# two that failed before any that was not run, five in all, and count the rest.
#   ctest_failures_test.sh PROJECT_DIR
set -euo pipefail
project=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/source"
{
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(failures NONE)'
    echo 'enable_testing()'
    for number in 1 2 3 4 5 6; do
        echo "add_test(NAME needs_setup_$number COMMAND true)"
        echo "set_tests_properties(needs_setup_$number PROPERTIES FIXTURES_REQUIRED prefix)"
    done
    echo 'add_test(NAME passes COMMAND true)'
    echo 'add_test(NAME fails_alone COMMAND false)'
    echo 'add_test(NAME setup COMMAND false)'
    echo 'set_tests_properties(setup PROPERTIES FIXTURES_SETUP prefix)'
} >"$scratch/source/CMakeLists.txt"
cmake -S "$scratch/source" -B "$scratch/build" >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
(cd "$scratch/build" && ctest >"$scratch/ctest.log" 2>&1) || true
if ! grep -q '(Not Run)' "$scratch/ctest.log" || ! grep -q '(Failed)' "$scratch/ctest.log"; then
    echo "FAILED: this ctest's run shows no test failed and none not run, so the summary is not tried; it said:"
    sed 's/^/  | /' "$scratch/ctest.log"
    exit 1
fi
want="fails_alone (Failed); setup (Failed); needs_setup_1 (Not Run); needs_setup_2 (Not Run); needs_setup_3 (Not Run); and 3 more"
got=$("$project/scripts/lib/ctest-failures" "$scratch/ctest.log")
if [ "$got" != "$want" ]; then
    echo "FAILED: the summary of the failed tests is [$got], want [$want]; ctest said:"
    sed -n '/^The following tests FAILED:$/,$p' "$scratch/ctest.log" | sed 's/^/  | /'
    exit 1
fi
echo "ok: the failed tests come first, then those not run: $got"
