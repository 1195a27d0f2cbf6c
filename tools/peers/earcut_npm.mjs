// Triangulates ring sets with npm's earcut (pinned in package.json), for the
// fill tests and benchmark. Same input and output as earcut_debian.py.
import earcut from "earcut";
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";

const req = JSON.parse(readFileSync(0, "utf8"));
const repeat = req.repeat | 0;
const out = [];
for (const rings of req.sets) {
  const flat = [];
  const holes = [];
  for (let r = 0; r < rings.length; r++) {
    if (r > 0) holes.push(flat.length / 2);
    for (const c of rings[r]) flat.push(c);
  }
  if (repeat > 0) {
    const times = [];
    for (let i = 0; i < repeat; i++) {
      const t0 = performance.now();
      earcut(flat, holes, 2);
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    out.push(times[times.length >> 1].toFixed(3));
  } else {
    out.push(earcut(flat, holes, 2).join(" "));
  }
}
process.stdout.write(out.join("\n") + "\n");
