#!/usr/bin/env python3
"""Summary of a ctest run under Wine, from its JUnit file: each test program with its Qt Test
totals, every skipped case with its reason, every failed case with its message. Exit 1 when a
program failed (a failed case, a crash or a time-out)."""
import re
import sys
import xml.etree.ElementTree as ET

tree = ET.parse(sys.argv[1])
cases = tree.getroot().iter("testcase")
totals = re.compile(r"Totals: (\d+) passed, (\d+) failed, (\d+) skipped")
skip_line = re.compile(r"^SKIP\s+:\s+(\S+)\s+(.*)$")
fail_line = re.compile(r"^FAIL!\s+:\s+(\S+)\s+(.*)$")

programs_failed = []
skips = []
fails = []
sums = [0, 0, 0]
rows = []
for case in cases:
    name = case.get("name")
    out_el = case.find("system-out")
    out = out_el.text if out_el is not None and out_el.text else ""
    failed = case.find("failure") is not None or case.get("status") == "fail"
    m = totals.search(out)
    counts = tuple(int(x) for x in m.groups()) if m else None
    if counts:
        for i in range(3):
            sums[i] += counts[i]
    if failed or counts is None or counts[1]:
        programs_failed.append(name)
    lines = out.splitlines()
    for i, line in enumerate(lines):
        s = skip_line.match(line)
        if s:
            skips.append((s.group(1), s.group(2).strip()))
        f = fail_line.match(line)
        if f:
            # The message and the location on the next line.
            where = lines[i + 1].strip() if i + 1 < len(lines) else ""
            fails.append((f.group(1), f.group(2).strip(), where))
    if counts:
        state = "FAIL" if name in programs_failed else "ok"
        rows.append(f"  {state:4} {name}: {counts[0]} passed, {counts[1]} failed, {counts[2]} skipped")
    else:
        tail = " | ".join(l.strip() for l in lines[-3:] if l.strip())
        rows.append(f"  FAIL {name}: no Qt Test totals (crash or time-out) {tail[:300]}")

print("Test programs under Wine:")
print("\n".join(rows))
if skips:
    print(f"Skipped cases ({len(skips)}):")
    for fn, reason in skips:
        print(f"  {fn}: {reason}")
if fails:
    print(f"Failed cases ({len(fails)}):")
    for fn, msg, where in fails:
        print(f"  {fn}: {msg} {where}")
print(f"{len(rows) - len(programs_failed)} of {len(rows)} test programs passed under Wine")
print(f"wine: {sums[0]} passed, {sums[1]} failed, {sums[2]} skipped")
sys.exit(1 if programs_failed else 0)
