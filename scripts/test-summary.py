#!/usr/bin/env python3
"""Adds up the GoogleTest results of every build and prints one summary line.

Each build directory holds test-results/<package>.xml (written by the test
executables) and ctest.xml (ctest's own JUnit report). A package whose
executable failed without writing its report (a crash, a missing display)
counts as one failed test.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def gtest_counts(path):
    root = ET.parse(path).getroot()
    tests = int(root.get("tests", 0))
    failures = int(root.get("failures", 0)) + int(root.get("errors", 0))
    skipped = int(root.get("disabled", 0))
    for case in root.iter("testcase"):
        if case.find("skipped") is not None or case.get("result") == "skipped":
            skipped += 1
    return tests - failures - skipped, failures, skipped


def main(build_dirs):
    total = [0, 0, 0]
    for d in map(Path, build_dirs):
        if not d.exists():
            continue
        results = d / "test-results"
        ctest = d / "ctest.xml"
        crashed = 0
        if ctest.exists():
            for case in ET.parse(ctest).getroot().iter("testcase"):
                name = case.get("name", "")
                report = results / (name.replace("/", "_") + ".xml")
                failed = case.find("failure") is not None or case.find("error") is not None
                if failed and not report.exists():
                    crashed += 1
                    print(f"  {d.name}: {name}: failed without a report")
        passed = failed_n = skipped = 0
        if results.exists():
            for x in sorted(results.glob("*.xml")):
                try:
                    p, f, s = gtest_counts(x)
                except ET.ParseError:
                    p, f, s = 0, 1, 0
                passed += p
                failed_n += f
                skipped += s
        failed_n += crashed
        print(f"  {d.name}: {passed} passed, {failed_n} failed, {skipped} skipped")
        total[0] += passed
        total[1] += failed_n
        total[2] += skipped
    print(f"tests: {total[0]} passed, {total[1]} failed, {total[2]} skipped")
    return 1 if total[1] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
