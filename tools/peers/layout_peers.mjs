// Lays trees out in the two flexbox peers of the layout tests, npm's
// yoga-layout and taffy-layout (pinned in package.json), without rounding.
//
// Input (standard input, JSON): {"cases": [{"nodes": [node, ...]}, ...]}
// with the nodes of each tree in preorder, node 0 the root:
//   p        parent index (-1 for the root)
//   dir      "row" or "column"; wrap: true for a wrapping row (lines packed
//            at the start, lineGap between them)
//   w, h     a number (px), "N%", "auto" or "fill" (flex-grow on the main
//            axis from basis 0, stretch across)
//   grow, shrink, basis (px or null), minW, minH, maxW, maxH (0: none)
//   pad, margin [top, right, bottom, left]; border (every edge); gap
//   justify  "start" | "center" | "end" | "between"
//   items, self  "start" | "center" | "end" | "stretch" (self also "auto")
//   abs      true: absolutely placed by inset {top|bottom, left|right: px}
// Output: two lines per case, the absolute rectangles (x y w h per node, in
// order) from yoga, then from taffy.
//
// With {"bench": {"rows": n}, "repeat": k} instead, builds the benchmark
// page (a column of n rows, each with padding 4, gap 8, eight fixed leaves
// and one growing leaf) afresh k times in each engine and prints the median
// milliseconds of the layout alone: "yoga M" and "taffy M".
import Yoga, { Align, Edge, FlexDirection, Gutter, Justify, PositionType, Wrap } from "yoga-layout";
import * as taffy from "taffy-layout";
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";

await taffy.loadTaffy();
const req = JSON.parse(readFileSync(0, "utf8"));

const edges = ["top", "right", "bottom", "left"];
const yEdges = [Edge.Top, Edge.Right, Edge.Bottom, Edge.Left];

function mainIsX(parent) {
  return parent !== undefined && parent.dir === "row";
}

// ---- yoga ----

const yAlign = { start: Align.FlexStart, center: Align.Center, end: Align.FlexEnd, stretch: Align.Stretch, auto: Align.Auto };
const yJustify = { start: Justify.FlexStart, center: Justify.Center, end: Justify.FlexEnd, between: Justify.SpaceBetween };

function yogaTree(nodes, config) {
  const made = [];
  nodes.forEach((n, i) => {
    const y = Yoga.Node.create(config);
    const parent = n.p >= 0 ? nodes[n.p] : undefined;
    const rowParent = mainIsX(parent);
    y.setFlexDirection(n.dir === "row" ? FlexDirection.Row : FlexDirection.Column);
    y.setFlexWrap(n.wrap ? Wrap.Wrap : Wrap.NoWrap);
    y.setAlignContent(Align.FlexStart);
    y.setJustifyContent(yJustify[n.justify]);
    y.setAlignItems(yAlign[n.items]);
    y.setAlignSelf(yAlign[n.self]);
    y.setFlexGrow(n.grow);
    y.setFlexShrink(n.shrink);
    y.setFlexBasis(n.basis === null ? "auto" : n.basis);
    let stretch = false;
    const size = (v, isMain, set) => {
      if (v === "fill") {
        if (isMain) y.setFlexBasis(0);
        else stretch = true;
        set("auto");
      } else {
        set(v);
      }
    };
    size(n.w, parent !== undefined && rowParent, (v) => y.setWidth(v));
    size(n.h, parent !== undefined && !rowParent, (v) => y.setHeight(v));
    if (stretch) y.setAlignSelf(Align.Stretch);
    y.setMinWidth(n.minW);
    y.setMinHeight(n.minH);
    y.setMaxWidth(n.maxW > 0 ? n.maxW : undefined);
    y.setMaxHeight(n.maxH > 0 ? n.maxH : undefined);
    for (let k = 0; k < 4; k++) {
      y.setPadding(yEdges[k], n.pad[k]);
      y.setMargin(yEdges[k], n.margin[k]);
      y.setBorder(yEdges[k], n.border);
    }
    y.setGap(n.dir === "row" ? Gutter.Column : Gutter.Row, n.gap);
    if (n.wrap) y.setGap(Gutter.Row, n.lineGap);
    if (n.abs) {
      y.setPositionType(PositionType.Absolute);
      for (const [k, v] of Object.entries(n.inset)) y.setPosition(yEdges[edges.indexOf(k)], v);
    }
    if (parent !== undefined) made[n.p].insertChild(y, made[n.p].getChildCount());
    made.push(y);
  });
  return made;
}

function yogaRects(nodes) {
  const config = Yoga.Config.create();
  config.setPointScaleFactor(0);
  const made = yogaTree(nodes, config);
  made[0].calculateLayout(nodes[0].w, nodes[0].h);
  const at = [];
  const out = [];
  nodes.forEach((n, i) => {
    const l = made[i].getComputedLayout();
    const x = l.left + (n.p >= 0 ? at[n.p][0] : 0);
    const y = l.top + (n.p >= 0 ? at[n.p][1] : 0);
    at.push([x, y]);
    out.push(x, y, l.width, l.height);
  });
  made[0].freeRecursive();
  config.free();
  return out;
}

// ---- taffy ----

const tAlign = { start: taffy.AlignItems.FlexStart, center: taffy.AlignItems.Center, end: taffy.AlignItems.FlexEnd, stretch: taffy.AlignItems.Stretch };
const tSelf = { start: taffy.AlignSelf.FlexStart, center: taffy.AlignSelf.Center, end: taffy.AlignSelf.FlexEnd, stretch: taffy.AlignSelf.Stretch, auto: taffy.AlignSelf.Auto };
const tJustify = { start: taffy.JustifyContent.FlexStart, center: taffy.JustifyContent.Center, end: taffy.JustifyContent.FlexEnd, between: taffy.JustifyContent.SpaceBetween };

function taffyStyle(n, parent) {
  const s = new taffy.Style();
  const rowParent = mainIsX(parent);
  s.display = taffy.Display.Flex;
  s.boxSizing = taffy.BoxSizing.BorderBox;
  s.flexDirection = n.dir === "row" ? taffy.FlexDirection.Row : taffy.FlexDirection.Column;
  s.flexWrap = n.wrap ? taffy.FlexWrap.Wrap : taffy.FlexWrap.NoWrap;
  s.alignContent = taffy.AlignContent.FlexStart;
  s.justifyContent = tJustify[n.justify];
  s.alignItems = tAlign[n.items];
  s.alignSelf = tSelf[n.self];
  s.flexGrow = n.grow;
  s.flexShrink = n.shrink;
  s.flexBasis = n.basis === null ? "auto" : n.basis;
  let stretch = false;
  const size = (v, isMain) => {
    if (v !== "fill") return v;
    if (isMain) s.flexBasis = 0;
    else stretch = true;
    return "auto";
  };
  const w = size(n.w, parent !== undefined && rowParent);
  const h = size(n.h, parent !== undefined && !rowParent);
  s.size = { width: w, height: h };
  if (stretch) s.alignSelf = taffy.AlignSelf.Stretch;
  s.minSize = { width: n.minW, height: n.minH };
  s.maxSize = { width: n.maxW > 0 ? n.maxW : "auto", height: n.maxH > 0 ? n.maxH : "auto" };
  s.padding = { top: n.pad[0], right: n.pad[1], bottom: n.pad[2], left: n.pad[3] };
  s.margin = { top: n.margin[0], right: n.margin[1], bottom: n.margin[2], left: n.margin[3] };
  s.border = { top: n.border, right: n.border, bottom: n.border, left: n.border };
  const gap = { width: 0, height: 0 };
  if (n.dir === "row") gap.width = n.gap;
  else gap.height = n.gap;
  if (n.wrap) gap.height = n.lineGap;
  s.gap = gap;
  if (n.abs) {
    s.position = taffy.Position.Absolute;
    s.inset = { top: "auto", right: "auto", bottom: "auto", left: "auto", ...n.inset };
  }
  return s;
}

function taffyRects(nodes) {
  const tree = new taffy.TaffyTree();
  tree.disableRounding();
  const ids = [];
  const kids = nodes.map(() => []);
  nodes.forEach((n, i) => {
    if (n.p >= 0) kids[n.p].push(i);
  });
  // Children first: a node is made with its children.
  const make = (i) => {
    const n = nodes[i];
    const s = taffyStyle(n, n.p >= 0 ? nodes[n.p] : undefined);
    const children = kids[i].map(make);
    const id = children.length ? tree.newWithChildren(s, children) : tree.newLeaf(s);
    s.free();
    ids[i] = id;
    return id;
  };
  make(0);
  tree.computeLayout(ids[0], { width: nodes[0].w, height: nodes[0].h });
  const at = [];
  const out = [];
  nodes.forEach((n, i) => {
    const l = tree.getLayout(ids[i]);
    const x = l.x + (n.p >= 0 ? at[n.p][0] : 0);
    const y = l.y + (n.p >= 0 ? at[n.p][1] : 0);
    at.push([x, y]);
    out.push(x, y, l.width, l.height);
    l.free();
  });
  tree.free();
  return out;
}

// ---- the benchmark page ----

function benchNodes(rows) {
  const base = { dir: "column", wrap: false, lineGap: 0, grow: 0, shrink: 0, basis: null, minW: 0, minH: 0, maxW: 0, maxH: 0, pad: [0, 0, 0, 0], margin: [0, 0, 0, 0], border: 0, gap: 0, justify: "start", items: "stretch", self: "auto", abs: false, inset: {} };
  const nodes = [{ ...base, p: -1, w: 1920, h: 1080 }];
  for (let r = 0; r < rows; r++) {
    const row = nodes.length;
    nodes.push({ ...base, p: 0, dir: "row", w: "auto", h: "auto", pad: [4, 4, 4, 4], gap: 8, items: "start" });
    for (let k = 0; k < 8; k++) {
      nodes.push({ ...base, p: row, w: 40 + ((r + k) % 9), h: 16 + ((r + k) % 3), shrink: 1 });
    }
    nodes.push({ ...base, p: row, w: "auto", h: 16, grow: 1, shrink: 1 });
  }
  return nodes;
}

function median(times) {
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

if (req.bench) {
  const nodes = benchNodes(req.bench.rows);
  const repeat = req.repeat | 0 || 9;
  const yogaTimes = [];
  for (let i = 0; i < repeat; i++) {
    const config = Yoga.Config.create();
    config.setPointScaleFactor(0);
    const made = yogaTree(nodes, config);
    const t0 = performance.now();
    made[0].calculateLayout(1920, 1080);
    yogaTimes.push(performance.now() - t0);
    made[0].freeRecursive();
    config.free();
  }
  const taffyTimes = [];
  for (let i = 0; i < repeat; i++) {
    const tree = new taffy.TaffyTree();
    tree.disableRounding();
    const kids = nodes.map(() => []);
    nodes.forEach((n, j) => {
      if (n.p >= 0) kids[n.p].push(j);
    });
    const make = (j) => {
      const s = taffyStyle(nodes[j], nodes[j].p >= 0 ? nodes[nodes[j].p] : undefined);
      const children = kids[j].map(make);
      const id = children.length ? tree.newWithChildren(s, children) : tree.newLeaf(s);
      s.free();
      return id;
    };
    const root = make(0);
    const t0 = performance.now();
    tree.computeLayout(root, { width: 1920, height: 1080 });
    taffyTimes.push(performance.now() - t0);
    tree.free();
  }
  process.stdout.write(`yoga ${median(yogaTimes).toFixed(2)}\ntaffy ${median(taffyTimes).toFixed(2)}\n`);
} else {
  const out = [];
  for (const c of req.cases) {
    out.push(yogaRects(c.nodes).map((v) => +v.toFixed(4)).join(" "));
    out.push(taffyRects(c.nodes).map((v) => +v.toFixed(4)).join(" "));
  }
  process.stdout.write(out.join("\n") + "\n");
}
