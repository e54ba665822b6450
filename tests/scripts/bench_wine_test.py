#!/usr/bin/env python3
"""The bench's Wine (bench/measure.py), started before its measures and stopped after them, with
stand-ins for the start and the stop, each case in a table: a stop that fails (a server stayed)
fails the bench, saying so; a start that fails stops what it may have started and fails, naming the
start, and the stop too when that fails as well; and with both sound, the measures run and nothing
fails. Each case is judged by what was said and whether the stop ran.

    bench_wine_test.py BENCH_DIR
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing of the import is left in the clone
sys.path.insert(0, sys.argv[1])
import measure  # noqa: E402  (bench/measure.py, from the path just given)

failures = 0
with tempfile.TemporaryDirectory() as scratch:
    stopped = os.path.join(scratch, "stopped")
    ok = ["true"]
    start_fails = ["sh", "-c", "echo wineboot failed >&2; exit 3"]
    stop_runs = ["sh", "-c", f"touch {stopped}"]
    stop_fails = ["sh", "-c", f"touch {stopped}; echo a server stayed >&2; exit 1"]
    #        case                       start         stop        want said (None: nothing fails)
    cases = [("both sound",             ok,           stop_runs,  None),
             ("the stop fails",         ok,           stop_fails, "the Wine server was not stopped"),
             ("the start fails",        start_fails,  stop_runs,  "Wine did not start (sh -c echo wineboot failed >&2; exit 3 exited 3)"),
             ("the start and stop fail", start_fails, stop_fails, "exited 3); bench: the Wine server was not stopped")]
    for name, start, stop, want in cases:
        if os.path.exists(stopped):
            os.remove(stopped)
        measured = False
        said = None
        try:
            with measure.Wine(["true"], dict(measure.ENVIRONMENT), [start], [stop]):
                measured = True
        except SystemExit as ended:
            said = str(ended)
        problems = []
        if want is None and said is not None:
            problems.append(f"it failed: {said}")
        if want is not None and (said is None or want not in said):
            problems.append(f"it said {said!r}, not {want!r}")
        if measured != (start is ok):
            problems.append("the measures ran after a failed start" if measured else "the measures did not run")
        if not os.path.exists(stopped):
            problems.append("the stop did not run")
        if problems:
            print(f"FAILED: {name}: " + "; ".join(problems))
            failures += 1
        else:
            print(f"ok: {name}" + (f": {said}" if said else ""))
sys.exit(1 if failures else 0)
