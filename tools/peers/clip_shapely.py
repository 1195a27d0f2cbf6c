#!/usr/bin/python3
# Areas of triangle-polygon intersections by Debian's python3-shapely, for the
# clip-shape tests. Run with Debian's own /usr/bin/python3.
#
# Input on stdin: {"cases": [{"triangle": [x0, y0, x1, y1, x2, y2],
# "shape": [x0, y0, ...]}, ...]}. Output: one line per case with the area of
# the intersection.
import json
import sys

from shapely.geometry import Polygon


def polygon(flat):
    p = Polygon([(flat[i], flat[i + 1]) for i in range(0, len(flat), 2)])
    # Repeated or collinear points of rounded and random shapes leave GEOS an
    # invalid ring; the same area as a valid polygon.
    return p if p.is_valid else p.buffer(0)


def main():
    cases = json.load(sys.stdin)["cases"]
    out = []
    for case in cases:
        area = polygon(case["triangle"]).intersection(polygon(case["shape"])).area
        out.append(repr(area))
    sys.stdout.write("\n".join(out) + "\n")


main()
