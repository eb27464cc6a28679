#!/usr/bin/env python3
"""Runs the tests of a cross-built Windows build folder under Wine, two at a time (LIRANO_WINDOWS_JOBS,
at most four), and prints each test program's Qt Test totals, every skipped case with its reason
and every failed case. As in the Linux suite, a program that fails is run again (at most three
attempts, LIRANO_WINDOWS_ATTEMPTS), the failed attempts' logs are kept and a program that passed
only on a later attempt is named (FLAKY). Exit 1 when a program failed on every attempt (a failed
case, a crash or a time-out).

    run_tests.py BUILD_DIR [REGEX]

The commands and environments are ctest's (ctest --show-only=json-v1; the emulator is Wine).
Each program writes its log to a file (-o FILE,txt): under Wine, Qt Test's standard output does
not reach a pipe."""
import concurrent.futures
import json
import os
import pathlib
import re
import subprocess
import sys

build = pathlib.Path(sys.argv[1]).resolve()
pattern = re.compile(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else None
jobs = min(int(os.environ.get("LIRANO_WINDOWS_JOBS", "2")), 4)
attempts = max(1, int(os.environ.get("LIRANO_WINDOWS_ATTEMPTS", "3")))
logs = build / "wine-logs"
logs.mkdir(exist_ok=True)

listing = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                                    capture_output=True, text=True).stdout)
tests = []
for t in listing["tests"]:
    if pattern and not pattern.search(t["name"]):
        continue
    env = dict(os.environ)
    # Without a console window Qt sends log lines to the debugger, not to standard error; a
    # program started from a console (the tests' children on Windows) has one, under Wine not.
    env["QT_FORCE_STDERR_LOGGING"] = "1"
    timeout = 300.0
    cwd = build
    for p in t.get("properties", []):
        if p["name"] == "ENVIRONMENT":
            for item in p["value"]:
                key, _, value = item.partition("=")
                env[key] = value
        elif p["name"] == "TIMEOUT":
            timeout = float(p["value"])
        elif p["name"] == "WORKING_DIRECTORY":
            cwd = p["value"]
    tests.append((t["name"], t["command"], env, timeout, cwd))


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


def run_once(test, attempt):
    name, command, env, timeout, cwd = test
    suffix = "" if attempt == 1 else f".{attempt}"
    log = logs / f"{name}{suffix}.txt"
    log.unlink(missing_ok=True)
    # Output into a file, not a pipe: a process Wine starts on the way (explorer.exe for the
    # first hidden window) inherits the handles and would hold a pipe open past the test's end.
    output = logs / f"{name}{suffix}.out"
    try:
        with open(output, "wb") as out:
            proc = subprocess.run(command + ["-o", winpath(log) + ",txt"], env=env, cwd=cwd,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout)
        code = proc.returncode
        extra = output.read_text(errors="replace")
    except subprocess.TimeoutExpired:
        code = None
        extra = f"timed out after {timeout:.0f} s"
    text = log.read_text(errors="replace") if log.exists() else ""
    return name, code, text, extra


totals = re.compile(r"Totals: (\d+) passed, (\d+) failed, (\d+) skipped")
skip_line = re.compile(r"^SKIP\s+:\s+(\S+)\s+(.*)$")
fail_line = re.compile(r"^FAIL!\s+:\s+(\S+)\s+(.*)$")


def failed_cases(text):
    lines = text.splitlines()
    out = []
    for i, line in enumerate(lines):
        if f := fail_line.match(line):
            where = lines[i + 1].strip() if i + 1 < len(lines) else ""
            out.append((f.group(1), f.group(2).strip(), where))
    return out


def run(test):
    earlier = []
    for attempt in range(1, attempts + 1):
        name, code, text, extra = run_once(test, attempt)
        if code == 0 and totals.search(text):
            break
        earlier.append(failed_cases(text) or [(name, f"exit {code}", extra.strip()[-200:])])
    return name, code, text, extra, earlier if code == 0 else []


rows, skips, fails, failed_programs, flaky = [], [], [], [], []
sums = [0, 0, 0]
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for name, code, text, extra, earlier in pool.map(run, tests):
        if earlier:
            names = [f"{name}.txt"] + [f"{name}.{n}.txt" for n in range(2, len(earlier) + 1)]
            flaky.append((name, names, [case for attempt in earlier for case in attempt]))
        m = totals.search(text)
        lines = text.splitlines()
        for line in lines:
            if s := skip_line.match(line):
                skips.append((s.group(1), s.group(2).strip()))
        fails += failed_cases(text)
        if m and code == 0:
            counts = [int(x) for x in m.groups()]
            rows.append(f"  ok   {name}: {counts[0]} passed, {counts[1]} failed, {counts[2]} skipped")
        elif m:
            counts = [int(x) for x in m.groups()]
            rows.append(f"  FAIL {name}: {counts[0]} passed, {counts[1]} failed, {counts[2]} skipped"
                        f" (exit {code})")
            failed_programs.append(name)
        else:
            counts = [0, 0, 0]
            last = " | ".join(l.strip() for l in (lines[-2:] + extra.splitlines()[-2:]) if l.strip())
            rows.append(f"  FAIL {name}: ended without totals (exit {code}) {last[:300]}")
            failed_programs.append(name)
        for i in range(3):
            sums[i] += counts[i]
        print(rows[-1], flush=True)

if skips:
    print(f"Skipped cases ({len(skips)}):")
    for fn, reason in skips:
        print(f"  {fn}: {reason}")
if fails:
    print(f"Failed cases ({len(fails)}):")
    for fn, msg, where in fails:
        print(f"  {fn}: {msg} {where}")
for name, names, cases in flaky:
    print(f"FLAKY: {name} passed only on a later attempt (failed attempts: {', '.join(names)} in "
          f"{logs}); it failed in:")
    for fn, msg, where in cases:
        print(f"  {fn}: {msg} {where}")
print(f"{len(rows) - len(failed_programs)} of {len(rows)} test programs passed under Wine; "
      f"logs in {logs}")
print(f"wine: {sums[0]} passed, {sums[1]} failed, {sums[2]} skipped")
sys.exit(1 if failed_programs else 0)
