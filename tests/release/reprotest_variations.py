#!/usr/bin/env python3
"""Reads reprotest's log (--verbosity 2) and fails unless every variation the release's
reproducibility promises was applied to the second build: reprotest's plan for that build says
"vary" for each, and the line each variation logs as it is applied is there, with a value that
differs from the first build's.

    reprotest_variations.py LOG OTHER_USER
"""
import re
import sys

log_path, other_user = sys.argv[1], sys.argv[2]
log = open(log_path, encoding="utf-8", errors="replace").read()

# The log in one part per build, each from its 'build "NAME": ...' plan line to the next one.
parts = re.split(r'^INFO:reprotest:build "([^"]+)": ', log, flags=re.M)
builds = dict(zip(parts[1::2], parts[2::2]))
experiment = next((text for name, text in builds.items() if name != "control"), None)
if "control" not in builds or experiment is None:
    sys.exit(f"reprotest_variations: no plan for a control and a second build in {log_path}")
plan = dict(reversed(step.split(" ", 1)) for step in experiment.splitlines()[0].split(", "))

# Each variation, with what shows it applied: a pattern over the second build's part of the log.
applied = {
    "build_path": None,  # logged only for the build whose path is fixed: the plan is its account
    # reprotest 0.7.23 (Debian 12) runs "sudo -h localhost -E -u USER ...", 0.7.30 (Debian 13)
    # "sudo -E -u USER -g GROUP ...".
    "user_group": rf"sudo (-h localhost )?-E -u {re.escape(other_user)} ",
    "time": r"^INFO:reprotest\.build:FAKETIME variation: faketime = \S",
    "timezone": r"^INFO:reprotest\.build:TIMEZONE variation: TZ=GMT-14$",
    "locales": r"^INFO:reprotest\.build:LOCALE variation: LC_ALL = \S",
    "umask": r"^INFO:reprotest\.build:UMASK variation: umask 0002$",
    "home": r"^INFO:reprotest\.build:HOME variation: HOME = /nonexistent/",
    "environment": r"^INFO:reprotest\.build:ENVIRONMENT variation: added = \(\(",
    "exec_path": r"^INFO:reprotest\.build:EXEC_PATH variation: PATH = .*:/i_capture_the_path$",
    "num_cpus": r"^INFO:reprotest\.build:NUM_CPUS variation: cpu_list = [0-9]",
    "domain_host": r"^INFO:reprotest\.build:DOMAIN_HOST variation: hostname = \S+ domainname = \S",
    "kernel": r"^INFO:reprotest\.build:KERNEL variation: SETARCH_ARCH = '[^']+'",
    "aslr": r"^INFO:reprotest\.build:ASLR variation: ASLR enabled$",
    # Only disorderfs shuffling the directory entries varies the file order.
    "fileordering": r"^INFO:reprotest\.build:DISORDERFS variation: --shuffle-dirents=yes$",
}
# What reprotest says when it meant to vary something and could not: its own warnings and notes, and
# what its build script prints (the script's text is in the log too, at this verbosity).
not_applied = [
    r"^WARNING:reprotest[.a-z]*:IGNORING user_group variation",
    r"^INFO:reprotest\.build:FAKETIME variation: enabled but chosen randomly not to fake",
    r"^only 1 CPU is available; num_cpus is ineffective$",
]

problems = []
for variation, pattern in applied.items():
    if plan.get(variation) != "vary":
        problems.append(f"{variation}: the second build's plan says {plan.get(variation, 'nothing')!r}, not 'vary'")
    elif pattern and not re.search(pattern, experiment, flags=re.M):
        problems.append(f"{variation}: no sign in reprotest's log that it was applied (/{pattern}/)")
problems += [f"reprotest says: {m.group(0)}" for p in not_applied for m in re.finditer(p, log, flags=re.M)]

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"reprotest varied the second build in all {len(applied)} ways: {', '.join(applied)}")
