#!/usr/bin/env python3
"""Measures hi against the floor program side by side and checks the goals.

Prints one table, then one machine-readable line starting with "bench-json: ", and exits 1 when a
goal is missed. Called by scripts/bench after it has built the release and windows presets.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

# Every program runs with the same small environment: the C library's start-up reads it.
ENVIRONMENT = {"PATH": "/usr/bin:/bin"}
WRITE_CALLS = ("write", "writev", "pwrite64", "pwritev", "pwritev2")
WINDOWS_SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ntdll.dll", "ucrtbase.dll", "advapi32.dll", "user32.dll"}


def run(args, **kwargs):
    return subprocess.run(args, check=True, env=ENVIRONMENT, **kwargs)


def instructions(program):
    """Instructions retired by the whole process, from valgrind's callgrind: deterministic."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", program],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out, encoding="utf-8") as profile:
            for line in profile:
                if line.startswith("summary:"):
                    return int(line.split()[1])
    raise RuntimeError(f"callgrind gave no summary for {program}")


def system_calls(program):
    """(all system calls, the writes among them), from strace, execve included."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "strace.out")
        run(["strace", "-f", "-qq", "-o", out, program], stdout=subprocess.DEVNULL)
        with open(out, encoding="utf-8") as trace:
            calls = [line.split("(", 1)[0].split()[-1] for line in trace if "(" in line]
    return len(calls), sum(1 for call in calls if call in WRITE_CALLS)


def peak_memory_kib(program, meter, runs=21):
    """Median over runs of the process's peak resident set (VmHWM at exit), in KiB."""
    peaks = [int(run([meter, program], capture_output=True, text=True).stdout) for _ in range(runs)]
    return statistics.median(peaks)


def wall_times(programs, rounds, runs):
    """Per program, every run's wall time in microseconds, from hyperfine without a shell.

    The programs take turns within each round and the order flips every round, so that a slow
    patch of the machine falls on all of them alike."""
    times = {program: [] for program in programs}
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "hyperfine.json")
        for round_number in range(rounds):
            order = programs if round_number % 2 == 0 else list(reversed(programs))
            run(["hyperfine", "-N", "--style", "none", "--warmup", "20", "--runs", str(runs),
                 "--export-json", out, *order], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(out, encoding="utf-8") as results:
                for result in json.load(results)["results"]:
                    times[result["command"]].extend(t * 1e6 for t in result["times"])
    return times


def stripped_size(binary, strip_tool):
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, os.path.basename(binary))
        shutil.copy(binary, copy)
        run([strip_tool, "--strip-all", copy])
        return os.path.getsize(copy)


def dll_imports(exe):
    dump = run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True).stdout
    return sorted(line.split(":", 1)[1].strip() for line in dump.splitlines() if "DLL Name:" in line)


def quartiles(samples):
    q1, median, q3 = statistics.quantiles(samples, n=4)
    return median, q3 - q1


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--release", required=True, help="the release preset's bin directory")
    parser.add_argument("--windows", required=True, help="the windows preset's bin directory")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--runs", type=int, default=300)
    options = parser.parse_args()

    floor = os.path.join(options.release, "floor")
    hi = os.path.join(options.release, "hi")
    dynamic = os.path.join(options.release, "hi_dynamic")
    programs = {"floor": floor, "hi": hi, "hi_dynamic": dynamic}

    figures = {name: {} for name in programs}
    for name, program in programs.items():
        figures[name]["instructions"] = instructions(program)
        figures[name]["syscalls"], figures[name]["writes"] = system_calls(program)
        figures[name]["peak_kib"] = peak_memory_kib(program, os.path.join(options.release, "peak_memory"))
        figures[name]["size"] = os.path.getsize(program)
        figures[name]["stripped_size"] = stripped_size(program, "strip")
    times = wall_times(list(programs.values()), options.rounds, options.runs)
    for name, program in programs.items():
        figures[name]["median_us"], figures[name]["iqr_us"] = quartiles(times[program])

    windows = {}
    for name in ("floor", "hi"):
        exe = os.path.join(options.windows, f"{name}.exe")
        windows[name] = {"stripped_size": stripped_size(exe, "x86_64-w64-mingw32-strip"),
                         "imports": dll_imports(exe)}

    base, mine = figures["floor"], figures["hi"]
    goals = [
        ("instructions", mine["instructions"] <= 1.10 * base["instructions"], "<= 1.10 x floor"),
        ("system calls", mine["syscalls"] <= base["syscalls"] + 1, "<= floor + 1"),
        ("writes", mine["writes"] == 1, "exactly 1"),
        ("peak memory", mine["peak_kib"] <= 1.25 * base["peak_kib"], "<= 1.25 x floor"),
        ("median wall time", mine["median_us"] <= 1.10 * base["median_us"], "<= 1.10 x floor"),
        ("hi.exe stripped", windows["hi"]["stripped_size"] <= 256 * 1024, "<= 256 KiB"),
        ("hi.exe imports", all(dll.lower() in WINDOWS_SYSTEM_DLLS for dll in windows["hi"]["imports"]),
         "system DLLs only"),
    ]
    met = {name: ok for name, ok, _ in goals}
    rule = {name: rule for name, _, rule in goals}

    def row(label, key, goal, fmt="{:,.0f}"):
        ratio = lambda name: figures[name][key] / base[key] if base[key] else float("nan")
        mark = "" if goal is None else ("ok  " if met[goal] else "MISS") + " " + rule[goal]
        print(f"{label:<22} {fmt.format(base[key]):>12} {fmt.format(mine[key]):>12} {ratio('hi'):>8.3f}"
              f" {fmt.format(figures['hi_dynamic'][key]):>12} {ratio('hi_dynamic'):>8.3f}  {mark}")

    print(f"{'Linux x86-64':<22} {'floor':>12} {'hi':>12} {'hi/floor':>8} {'hi dynamic':>12} {'dyn/floor':>8}  goal")
    row("instructions", "instructions", "instructions")
    row("system calls", "syscalls", "system calls")
    row("  of them writes", "writes", "writes")
    row("peak memory (KiB)", "peak_kib", "peak memory")
    row("median wall time (us)", "median_us", "median wall time", "{:,.1f}")
    row("  interquartile (us)", "iqr_us", None, "{:,.1f}")
    row("binary size (bytes)", "size", None)
    row("  stripped (bytes)", "stripped_size", None)
    print()
    print(f"{'Windows x86-64':<22} {'floor.exe':>12} {'hi.exe':>12} {'ratio':>8}")
    wf, wh = windows["floor"], windows["hi"]
    print(f"{'stripped size (bytes)':<22} {wf['stripped_size']:>12,} {wh['stripped_size']:>12,}"
          f" {wh['stripped_size'] / wf['stripped_size']:>8.3f}  "
          f"{'ok  ' if met['hi.exe stripped'] else 'MISS'} {rule['hi.exe stripped']}")
    print(f"{'DLL imports':<22} {' '.join(wf['imports']):>12} {' '.join(wh['imports']):>12}"
          f" {'':>8}  {'ok  ' if met['hi.exe imports'] else 'MISS'} {rule['hi.exe imports']}")

    missed = [name for name, ok, _ in goals if not ok]
    print()
    print("bench-json: " + json.dumps({"linux": figures, "windows": windows, "missed": missed},
                                      sort_keys=True, separators=(",", ":")))
    if missed:
        print("goals missed: " + ", ".join(missed), file=sys.stderr)
        return 1
    print("every goal met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
