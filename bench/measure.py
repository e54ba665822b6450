#!/usr/bin/env python3
"""Measures hi against the limit program and its peers side by side and checks the goals.

Linux: hi beside the limit (hi's three system calls with no runtime, linked as hi is), the C
program (the same write through the C runtime) and hi's dynamic twin. Windows, for each CPU: hi.exe
beside floor.exe (the mingw-w64 C runtime, where Debian has one), run under Wine where a Wine here
runs that CPU. Prints one table, then one machine-readable line starting with "bench-json: ", and
exits 1 when a goal is missed. Called by scripts/bench after it has built the presets.
"""

import argparse
import functools
import json
import os
import pty
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib"))
import tables  # noqa: E402  (scripts/lib/tables.py: the tables of targets, by column name)

# Every program runs with the same small environment: a C library's start-up reads it.
ENVIRONMENT = {"PATH": "/usr/bin:/bin"}
WRITE_CALLS = ("write", "writev", "pwrite64", "pwritev", "pwritev2")
HI_SYSTEM_CALLS = ["execve", "rt_sigprocmask", "write", "exit_group"]
HARNESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness")
# The suite's start and stop of a prefix, and its way of running Wine where /run/user is its own, so
# that every run finds the one server the start made (harness/without-run-user.sh says why).
WINE_PREFIX_SCRIPT = os.path.join(HARNESS, "wine-prefix.sh")
WINE_RUNNER = os.path.join(HARNESS, "without-run-user.sh")


def run(args, env=None, **kwargs):
    return subprocess.run(args, check=True, env=env or ENVIRONMENT, **kwargs)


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
    """The names of the system calls the process makes, in order, from strace, execve included."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "strace.out")
        run(["strace", "-qq", "-o", out, program], stdout=subprocess.DEVNULL)
        with open(out, encoding="utf-8") as trace:
            return [line.split("(", 1)[0].strip() for line in trace if "(" in line]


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


def windows_llvm_bin(build_root):
    """The bin directory of the LLVM that the Windows build found, whose strip its cache names."""
    with open(os.path.join(build_root, "windows", "CMakeCache.txt"), encoding="utf-8") as cache:
        strip = re.search(r"^CMAKE_STRIP:FILEPATH=(.*)$", cache.read(), re.M).group(1)
    return os.path.dirname(strip)


def pe_headers(llvm_bin, exe):
    return run([f"{llvm_bin}/llvm-readobj", "--file-headers", "--coff-imports", exe], capture_output=True,
               text=True).stdout


def dll_imports(llvm_bin, exe):
    return sorted(m.group(1) for m in re.finditer(r"^Import \{\n\s*Name: (\S+)$", pe_headers(llvm_bin, exe), re.M))


class Wine:
    """Wine running one Windows CPU's programs: wine64 here for x86-64, with a private prefix for the
    benchmark; for ARM64 and x86, Debian's Wine for the CPU in the suite's root of its architecture
    (harness/emulated.sh, the CPU's wine-root), with a prefix of the benchmark's own. Its server is
    started first and stopped at the end."""

    def __init__(self, command, env, start, stop):
        self.command, self.env, self.start, self.stop = command, env, start, stop

    @classmethod
    def native(cls, prefix, wine64, wineserver):
        os.makedirs(prefix, exist_ok=True)
        env = dict(ENVIRONMENT, WINEPREFIX=prefix, WINEDEBUG="-all", HOME=os.environ.get("HOME", "/root"))
        return cls([WINE_RUNNER, wine64], env, [[WINE_PREFIX_SCRIPT, "start", prefix, wine64, wineserver]],
                   [[WINE_PREFIX_SCRIPT, "stop", prefix, wine64, wineserver]])

    @classmethod
    def emulated(cls, runner, name, root, build_root, prefix):
        env = dict(ENVIRONMENT, WINEPREFIX=prefix, WINEDEBUG="-all")
        return cls([runner, name, "run", root, build_root, "wine"], env,
                   [[runner, name, "start", root, build_root, prefix]], [[runner, name, "stop", root, build_root, prefix]])

    def __enter__(self):
        for command in self.start:
            result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    check=False)
            if result.returncode != 0:
                sys.stderr.write(result.stdout + result.stderr)
                message = f"bench: Wine did not start ({' '.join(command)} exited {result.returncode})"
                # A start that fails half way can leave its server running: it is stopped too.
                try:
                    self.__exit__()
                except SystemExit as stop:
                    message += f"; {stop}"
                raise SystemExit(message)
        return self

    def __exit__(self, *_):
        # The stop (wine-prefix.sh's, or emulated.sh's, both ending with servers-gone.sh) fails when a
        # server or a program under Wine stays, and so does the bench.
        for command in self.stop:
            result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    check=False)
            if result.returncode != 0:
                sys.stderr.write(result.stdout + result.stderr)
                raise SystemExit(f"bench: the Wine server was not stopped ({' '.join(command)} exited "
                                 f"{result.returncode})")

    def relay_calls(self, llvm_bin, exe, console):
        """The calls from exe's own image into system DLLs in one run, from Wine's relay trace.

        The run goes to a pipe, or with console=True to a pseudo-terminal, which Wine makes a
        console. The trace holds every process Wine starts, so only the thread that loaded exe is
        kept, and of its calls those returning into exe's image."""
        size_of_image = int(re.search(r"SizeOfImage: (\d+)", pe_headers(llvm_bin, exe)).group(1))
        # One untraced run first, so that Wine's own services are up before the traced one.
        run(self.command + [exe], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        env = dict(self.env, WINEDEBUG="+relay,+loaddll")
        with tempfile.TemporaryFile() as trace:
            if console:
                controller, terminal = pty.openpty()
                child = subprocess.Popen(self.command + [exe], env=env, stdin=terminal, stdout=terminal, stderr=trace,
                                         start_new_session=True)
                os.close(terminal)
                try:
                    while os.read(controller, 4096):
                        pass
                except OSError:
                    pass  # the terminal's other side has closed
                os.close(controller)
                child.wait()
            else:
                run(self.command + [exe], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=trace)
            trace.seek(0)
            text = trace.read().decode("utf-8", "replace")
        name = re.escape(os.path.basename(exe))
        loaded = re.search(r"^([0-9a-f]{4}):trace:loaddll:\S+ Loaded L\"[^\"]*\\" + name + r"\" at ([0-9a-fA-F]+)",
                           text, re.M)
        if loaded is None:
            raise RuntimeError(f"Wine's trace does not show {exe} being loaded")
        thread, base = loaded.group(1), int(loaded.group(2), 16)
        calls = []
        for call in re.finditer(r"^" + thread + r":Call ([\w.]+)\(.*\) ret=([0-9a-fA-F]+)$", text, re.M):
            if base <= int(call.group(2), 16) < base + size_of_image:
                calls.append(call.group(1))
        return calls


def linux_architectures(table):
    """The rows of cmake/linux-architectures.txt, each a dictionary by column name."""
    return tables.rows(table, "architecture")


def cross_architectures(table, names):
    """The cross-built Linux architectures named: Debian's name, the cross toolchain's triplet and
    the qemu-user emulator, from their rows of the table."""
    rows = {row["architecture"]: row for row in linux_architectures(table)}
    return [(name, rows[name]["triplet"], rows[name]["qemu"]) for name in names]


def emulated_calls(qemu, program):
    """The names of the system calls the program makes, as its emulator reports them."""
    result = run([qemu, "-strace", program], capture_output=True, text=True, env=ENVIRONMENT)
    return [m.group(1) for m in re.finditer(r"^\d+ (\w+)\(", result.stderr, re.M)]


def quartiles(samples):
    q1, median, q3 = statistics.quantiles(samples, n=4)
    return median, q3 - q1


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--release", required=True, help="the release preset's bin directory")
    parser.add_argument("--wineprefix", required=True, help="a directory for the benchmark's own Wine prefix")
    parser.add_argument("--wine-runner", help="harness/emulated.sh, which runs the --wine-emulated roots")
    parser.add_argument("--wine-emulated", nargs=2, action="append", default=[], metavar=("NAME", "ROOT"),
                        help="a Wine root's name (cmake/wine-roots.txt: arm64, i386) and its folder, to run "
                             "the hi.exe of the CPU whose wine-root it is")
    parser.add_argument("--advisory-wall-time", action="store_true",
                        help="print the wall-time goal but do not fail on it (a shared machine's times vary)")
    parser.add_argument("--architectures", required=True, help="cmake/linux-architectures.txt")
    parser.add_argument("--windows-cpus", required=True, help="cmake/windows-cpus.txt")
    parser.add_argument("--cross", nargs="*", default=[], metavar="ARCHITECTURE",
                        help="the cross-built Linux architectures to measure, by Debian's name")
    parser.add_argument("--build-root", required=True, help="where the cross presets' trees are (linux-<name>)")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--runs", type=int, default=300)
    options = parser.parse_args()

    names = ("limit", "hi", "floor", "hi_dynamic")
    programs = {name: os.path.join(options.release, name) for name in names}
    figures = {name: {} for name in names}
    for name, program in programs.items():
        calls = system_calls(program)
        figures[name]["instructions"] = instructions(program)
        figures[name]["syscalls"] = len(calls)
        figures[name]["writes"] = sum(1 for call in calls if call in WRITE_CALLS)
        figures[name]["calls"] = calls
        figures[name]["peak_kib"] = peak_memory_kib(program, os.path.join(options.release, "peak_memory"))
        figures[name]["size"] = os.path.getsize(program)
        figures[name]["stripped_size"] = stripped_size(program, "strip")
    times = wall_times(list(programs.values()), options.rounds, options.runs)
    for name, program in programs.items():
        figures[name]["median_us"], figures[name]["iqr_us"] = quartiles(times[program])

    # Each Windows CPU's hi.exe, and floor.exe where Debian has a C runtime for it; their calls
    # where a Wine here runs them.
    build_root = os.path.abspath(options.build_root)
    llvm_bin = windows_llvm_bin(build_root)
    # Wine for x86-64 as the release tree's configure found it.
    cache = open(os.path.join(options.release, "..", "CMakeCache.txt")).read()
    found = [re.search(rf"^{name}:FILEPATH=(.*)$", cache, re.M) for name in ("HI_WINE64", "HI_WINESERVER")]
    if not all(found) or any(match.group(1).endswith("-NOTFOUND") for match in found):
        raise SystemExit("bench: the release tree's configure found no wine64 and wineserver, which the bench"
                         " needs for x86-64's hi.exe")
    wine64, wineserver = (match.group(1) for match in found)
    # Each Windows CPU, as Windows users name it, and the preset that builds it; the one whose
    # programs the machine's own Wine runs, and the others by their emulated root.
    windows_rows = tables.rows(options.windows_cpus, "cpu")
    windows_cpus = [(row["name"], row["preset"]) for row in windows_rows]
    (native_cpu,) = [row["name"] for row in windows_rows if row["wine-root"] == "-"]
    wines = {native_cpu: lambda: Wine.native(options.wineprefix, wine64, wineserver)}
    windows_cpu_names = {row["wine-root"]: row["name"] for row in windows_rows if row["wine-root"] != "-"}
    # Why a CPU's calls could not be counted: its goals then fail, saying so.
    unmeasured = {}
    for root_name, root in options.wine_emulated:
        if not os.path.exists(os.path.join(root, ".complete")):
            unmeasured[windows_cpu_names[root_name]] = f"no {root_name} Wine root at {root} (scripts/test makes it)"
            continue
        prefix = os.path.join(os.path.dirname(options.wineprefix), f"wine-{root_name}-prefix")
        wines[windows_cpu_names[root_name]] = functools.partial(
            Wine.emulated, options.wine_runner, root_name, root, build_root, prefix)
    for cpu, _ in windows_cpus:
        if cpu not in wines and cpu not in unmeasured:
            unmeasured[cpu] = "no Wine for this CPU was named (--wine-emulated)"
    windows = {}
    for cpu, preset in windows_cpus:
        bin_dir = os.path.join(build_root, preset, "bin")
        windows[cpu] = {}
        for name in ("floor", "hi"):
            exe = os.path.join(bin_dir, f"{name}.exe")
            if os.path.exists(exe):
                windows[cpu][name] = {"stripped_size": stripped_size(exe, f"{llvm_bin}/llvm-strip"),
                                      "imports": dll_imports(llvm_bin, exe)}
        if cpu in wines:
            with wines[cpu]() as wine:
                for name, figures_of in windows[cpu].items():
                    exe = os.path.join(bin_dir, f"{name}.exe")
                    figures_of["file_calls"] = wine.relay_calls(llvm_bin, exe, console=False)
                    figures_of["console_calls"] = wine.relay_calls(llvm_bin, exe, console=True)

    cross = {}
    for name, triplet, qemu in cross_architectures(options.architectures, options.cross):
        bin_dir = os.path.join(options.build_root, f"linux-{name}", "bin")
        cross[name] = {program: {"stripped_size": stripped_size(os.path.join(bin_dir, program), f"{triplet}-strip"),
                                 "calls": emulated_calls(qemu, os.path.join(bin_dir, program))}
                       for program in ("limit", "hi")}

    limit, hi, c_program = figures["limit"], figures["hi"], figures["floor"]
    c_bound_reachable = limit["median_us"] <= 0.35 * c_program["median_us"]
    goals = {
        "system calls": (hi["calls"] == HI_SYSTEM_CALLS, "exactly " + ", ".join(HI_SYSTEM_CALLS)),
        "instructions": (hi["instructions"] <= 1500, "<= 1,500"),
        # Against the C program only where the machine lets any program get there: process creation
        # and teardown cost the same for all, and on a slow machine they alone can exceed 0.35 x C.
        "median wall time": (hi["median_us"] <= 1.15 * limit["median_us"]
                             and (hi["median_us"] <= 0.35 * c_program["median_us"] or not c_bound_reachable),
                             "<= 1.15 x limit, <= 0.35 x C" + ("" if c_bound_reachable else " (out of reach here)")),
        # The per-run canary lives in a page of its own that the limit has no need of; where the limit
        # touches only three pages, that one page is more than a quarter.
        "peak memory": (hi["peak_kib"] <= max(1.25 * limit["peak_kib"], limit["peak_kib"] + 4),
                        "<= 1.25 x limit, or limit + the canary's 4 KiB page"),
        "stripped size": (hi["stripped_size"] <= 16 * 1024, "<= 16 KiB"),
    }
    for cpu, built in windows.items():
        hi_exe = built["hi"]
        goals[f"{cpu} hi.exe stripped"] = (hi_exe["stripped_size"] <= 12 * 1024, "<= 12 KiB")
        goals[f"{cpu} hi.exe imports"] = ([dll.upper() for dll in hi_exe["imports"]] == ["KERNEL32.DLL"],
                                          "KERNEL32.dll only")
        if "file_calls" in hi_exe:
            goals[f"{cpu} hi.exe calls, file"] = (0 < len(hi_exe["file_calls"]) <= 4, "<= 4")
            goals[f"{cpu} hi.exe calls, console"] = (0 < len(hi_exe["console_calls"]) <= 6, "<= 6")
        else:
            # A goal that could not be measured is not met.
            why = "not measured: " + unmeasured.get(cpu, "its Wine counted no calls")
            goals[f"{cpu} hi.exe calls, file"] = (False, why)
            goals[f"{cpu} hi.exe calls, console"] = (False, why)
    for name, built in cross.items():
        goals[f"{name} calls"] = (built["hi"]["calls"] == built["limit"]["calls"] and built["hi"]["calls"],
                                  "the limit's")
        # hi's own code (UTF-8 decoding, the printer, the fatal report) is 4 to 6 KiB on every CPU.
        # Where the linker pads segments to pages it vanishes in the padding, as on x86-64; where it
        # packs them (armel, i386, mips64el, s390x) it shows beside a limit of a few hundred bytes.
        size, limit_size = built["hi"]["stripped_size"], built["limit"]["stripped_size"]
        goals[f"{name} size"] = (size <= max(1.25 * limit_size, limit_size + 8 * 1024),
                                 "<= 1.25 x limit, or limit + 8 KiB of hi's own code")

    def mark(goal):
        ok, rule = goals[goal]
        return ("ok   " if ok else "MISS ") + rule

    def row(label, key, goal=None, fmt="{:,.0f}"):
        cells = [fmt.format(figures[name][key]) for name in names]
        ratio = lambda name: figures[name][key] / limit[key] if limit[key] else float("nan")
        print(f"{label:<22} {cells[0]:>10} {cells[1]:>10} {ratio('hi'):>8.3f} {cells[2]:>10} {ratio('floor'):>8.3f}"
              f" {cells[3]:>10} {ratio('hi_dynamic'):>8.3f}  {mark(goal) if goal else ''}".rstrip())

    print(f"{'Linux x86-64':<22} {'limit':>10} {'hi':>10} {'hi/lim':>8} {'C program':>10} {'C/lim':>8}"
          f" {'hi dynamic':>10} {'dyn/lim':>8}  goal")
    row("instructions", "instructions", "instructions")
    row("system calls", "syscalls", "system calls")
    row("  of them writes", "writes")
    row("peak memory (KiB)", "peak_kib", "peak memory")
    row("median wall time (us)", "median_us", "median wall time", "{:,.1f}")
    row("  interquartile (us)", "iqr_us", None, "{:,.1f}")
    row("binary size (bytes)", "size")
    row("  stripped (bytes)", "stripped_size", "stripped size")
    print(f"against the C program: hi's median wall time {hi['median_us'] / c_program['median_us']:.3f} x C,"
          f" the limit's {limit['median_us'] / c_program['median_us']:.3f} x C;"
          f" hi's instructions {hi['instructions'] / c_program['instructions']:.3f} x C")
    if not c_bound_reachable:
        print("  (the limit itself is above 0.35 x C on this machine: starting and ending any process costs that"
              " much here, so only the bound against the limit applies)")
    print()
    print(f"{'Windows, under Wine':<22} {'':<8} {'floor.exe':>24} {'hi.exe':>24}  goal (hi.exe)")
    for cpu, built in windows.items():
        wh, wf = built["hi"], built.get("floor", {})

        def cells(key, show):
            return [show(figures_of[key]) if key in figures_of else "-" for figures_of in (wf, wh)]

        def line(label, key, show, goal):
            floor_cell, hi_cell = cells(key, show)
            rule = mark(f"{cpu} {goal}")
            print(f"{label:<22} {cpu:<8} {floor_cell:>24} {hi_cell:>24}  {rule}")

        line("stripped size (bytes)", "stripped_size", "{:,}".format, "hi.exe stripped")
        line("DLL imports", "imports", " ".join, "hi.exe imports")
        line("calls to a pipe", "file_calls", len, "hi.exe calls, file")
        line("calls to a console", "console_calls", len, "hi.exe calls, console")
        if "file_calls" in wh:
            print(f"  hi.exe to a pipe:    {', '.join(wh['file_calls'])}")
            print(f"  hi.exe to a console: {', '.join(wh['console_calls'])}")

    print()
    print(f"{'Linux, qemu-user':<16} {'stripped: limit':>15} {'hi':>7} {'hi/lim':>7}  {'goal':<52}"
          f" system calls (hi)")
    for name, built in cross.items():
        limit_size, size = built["limit"]["stripped_size"], built["hi"]["stripped_size"]
        calls = ", ".join(built["hi"]["calls"])
        print(f"{name:<16} {limit_size:>15,} {size:>7,} {size / limit_size:>7.3f}  "
              f"{mark(name + ' size'):<52} {calls}  {mark(name + ' calls')}")

    # On a shared machine (CI) the wall time is printed, not enforced.
    advisory = {"median wall time"} if options.advisory_wall_time else set()
    missed = [goal for goal, (ok, _) in goals.items() if not ok and goal not in advisory]
    if advisory & {goal for goal, (ok, _) in goals.items() if not ok}:
        print("wall time missed its goal here; not enforced (--advisory-wall-time)")
    print()
    print("bench-json: " + json.dumps({"linux": figures, "windows": windows, "cross": cross, "missed": missed},
                                      sort_keys=True, separators=(",", ":")))
    if missed:
        print("goals missed: " + ", ".join(missed), file=sys.stderr)
        return 1
    print("every goal met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
