#!/usr/bin/env python3
"""Writes a ctest tree whose entries are a build tree's test programs whole.

    python3 scripts/whole-programs.py BUILD_DIR OUT_DIR

The build tree's entries run a GoogleTest program on a part of its cases
(`--gtest_filter=Suite.*` or one case, disabled cases named too). Here each program gets one entry
that runs all its cases in one process, in the working folder and with the
environment its entries have, so that state one case leaves behind in the
process (a listener, a child, a global, a window manager) meets the cases
after it, as when a developer runs the program by hand. Entries that are
not a GoogleTest program's are left out. OUT_DIR is made anew; run it with
`ctest --test-dir OUT_DIR`.
"""
import json
import os
import shutil
import subprocess
import sys

# A program's entry may take as long as its cases' entries together, but no
# more than two hours: a program that hangs still ends the round.
LONGEST = 2 * 60 * 60
# What picks an entry's cases. Per-case entries name disabled cases too
# (--gtest_also_run_disabled_tests) and are themselves disabled for them;
# a whole program runs what its entries run, so neither is kept.
PER_ENTRY = ("--gtest_filter=", "--gtest_also_run_disabled_tests")


def bracket(text):
    """CMake's bracket argument for `text`, whatever brackets it holds."""
    level = "="
    while "]" + level + "]" in text:
        level += "="
    return "[" + level + "[" + text + "]" + level + "]"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: whole-programs.py BUILD_DIR OUT_DIR")
    build, out = sys.argv[1], sys.argv[2]
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    programs = {}
    for test in json.loads(listing).get("tests", []):
        command = test.get("command") or []
        if not any(arg.startswith("--gtest_filter=") for arg in command[1:]):
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        entry = programs.setdefault(command[0], {
            "arguments": [a for a in command[1:] if not a.startswith(PER_ENTRY)],
            "directory": properties.get("WORKING_DIRECTORY", build),
            "environment": properties.get("ENVIRONMENT", []),
            "timeout": 0,
        })
        entry["timeout"] += int(float(properties.get("TIMEOUT", 1500)))
    if not programs:
        sys.exit(f"{build} has no GoogleTest entries (is it built?)")

    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    lines = []
    for program, entry in sorted(programs.items()):
        name = bracket(os.path.basename(program))
        command = " ".join(bracket(a) for a in [program] + entry["arguments"])
        lines.append(f"add_test({name} {command})")
        properties = (f"TIMEOUT {min(entry['timeout'], LONGEST)}"
                      f" WORKING_DIRECTORY {bracket(entry['directory'])}")
        if entry["environment"]:
            properties += " ENVIRONMENT " + bracket(";".join(entry["environment"]))
        lines.append(f"set_tests_properties({name} PROPERTIES {properties})")
    with open(os.path.join(out, "CTestTestfile.cmake"), "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
