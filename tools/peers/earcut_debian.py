#!/usr/bin/python3
# Triangulates ring sets with Debian's python3-mapbox-earcut, for the fill
# tests and benchmark. Run with Debian's own /usr/bin/python3.
#
# Input on stdin: {"sets": [[ring, ...], ...], "repeat": n}; a ring is a flat
# list [x0, y0, x1, y1, ...], the first ring of a set is the outer one.
# Output: one line per set with its triangle indices; with "repeat" above 0
# instead the median time in milliseconds of n triangulations of each set.
import json
import statistics
import sys
import time

import mapbox_earcut
import numpy as np


def arrays(rings):
    verts = np.array([c for r in rings for c in r], dtype=np.float64).reshape(-1, 2)
    ends, n = [], 0
    for r in rings:
        n += len(r) // 2
        ends.append(n)
    return verts, np.array(ends, dtype=np.uint32)


def main():
    req = json.load(sys.stdin)
    repeat = int(req.get("repeat", 0))
    for rings in req["sets"]:
        verts, ends = arrays(rings)
        if repeat > 0:
            times = []
            for _ in range(repeat):
                t0 = time.perf_counter()
                mapbox_earcut.triangulate_float64(verts, ends)
                times.append((time.perf_counter() - t0) * 1000)
            print(f"{statistics.median(times):.3f}")
        else:
            tris = mapbox_earcut.triangulate_float64(verts, ends)
            print(" ".join(str(int(i)) for i in tris))


main()
