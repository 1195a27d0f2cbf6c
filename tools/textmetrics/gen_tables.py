#!/usr/bin/env python3
"""Generates nodra/internal/textmetrics/tables.cpp, the built-in advance widths
of the reference text metrics, from the DejaVu fonts of Debian
(fonts-dejavu-core), at 2,048 units per em.

  python3 tools/textmetrics/gen_tables.py [--fonts DIR] [--out FILE]

Sources:
- the alphabetic and symbol tables: DejaVu Sans Condensed (weight index 0)
  and DejaVu Sans Condensed Bold (weight index 3); indices 1 and 2 are
  interpolated at one and two thirds;
- the script rows: DejaVu Sans, its Arabic presentation forms for the initial,
  medial and final widths; scripts the face lacks keep the row's default
  advance (0xFFFF), half, subjoined and conjunct forms are derived from the
  full advances.
The widths the metrics promise to callers (space, digits, a few letters,
dashes, arrows, the telling script values) are pinned below and override the
font. The generator needs only the Python standard library; the output is
committed, so the build never runs it.
"""

import argparse
import os
import struct
import sys
import unicodedata

NO = 0xFFFF
UPEM = 2048

# ---- TrueType reading --------------------------------------------------------


class Font:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        num = struct.unpack(">H", d[4:6])[0]
        self.tables = {}
        for i in range(num):
            tag, _, off, length = struct.unpack(">4sIII", d[12 + 16 * i : 28 + 16 * i])
            self.tables[tag.decode("latin-1")] = (off, length)
        head = self.tables["head"][0]
        self.upem = struct.unpack(">H", d[head + 18 : head + 20])[0]
        hhea = self.tables["hhea"][0]
        nhm = struct.unpack(">H", d[hhea + 34 : hhea + 36])[0]
        hmtx = self.tables["hmtx"][0]
        self.advances = [struct.unpack(">H", d[hmtx + 4 * i : hmtx + 4 * i + 2])[0] for i in range(nhm)]
        self.cmap = self._read_cmap()

    def _read_cmap(self):
        d = self.data
        base = self.tables["cmap"][0]
        n = struct.unpack(">H", d[base + 2 : base + 4])[0]
        best = None
        for i in range(n):
            pid, eid, off = struct.unpack(">HHI", d[base + 4 + 8 * i : base + 12 + 8 * i])
            fmt = struct.unpack(">H", d[base + off : base + off + 2])[0]
            if pid == 3 and eid == 10 and fmt == 12:
                best = (12, base + off)
            elif pid == 3 and eid == 1 and fmt == 4 and best is None:
                best = (4, base + off)
        out = {}
        fmt, p = best
        if fmt == 12:
            groups = struct.unpack(">I", d[p + 12 : p + 16])[0]
            for g in range(groups):
                s, e, gid = struct.unpack(">III", d[p + 16 + 12 * g : p + 28 + 12 * g])
                for c in range(s, e + 1):
                    out[c] = gid + c - s
        else:
            segx2 = struct.unpack(">H", d[p + 6 : p + 8])[0]
            seg = segx2 // 2
            ends = p + 14
            starts = ends + segx2 + 2
            deltas = starts + segx2
            ranges = deltas + segx2
            for i in range(seg):
                e = struct.unpack(">H", d[ends + 2 * i : ends + 2 * i + 2])[0]
                s = struct.unpack(">H", d[starts + 2 * i : starts + 2 * i + 2])[0]
                delta = struct.unpack(">h", d[deltas + 2 * i : deltas + 2 * i + 2])[0]
                ro = struct.unpack(">H", d[ranges + 2 * i : ranges + 2 * i + 2])[0]
                for c in range(s, e + 1):
                    if c == 0xFFFF:
                        continue
                    if ro == 0:
                        gid = (c + delta) & 0xFFFF
                    else:
                        a = ranges + 2 * i + ro + 2 * (c - s)
                        gid = struct.unpack(">H", d[a : a + 2])[0]
                        if gid:
                            gid = (gid + delta) & 0xFFFF
                    if gid:
                        out[c] = gid
        return out

    def advance(self, cp):
        """Advance of cp in 1/2048 em, or None when the face has no glyph."""
        gid = self.cmap.get(cp)
        if gid is None:
            return None
        a = self.advances[min(gid, len(self.advances) - 1)]
        return round(a * UPEM / self.upem)


# ---- Alphabetic and symbol tables -------------------------------------------

RANGES = [
    (0x0020, 0x024F, 0),
    (0x0370, 0x052F, 560),
    (0x1E00, 0x1EFF, 1008),
    (0x2000, 0x206F, 1264),
    (0x20A0, 0x20BF, 1376),
    (0x2190, 0x22FF, 1408),
]
ENTRIES = 1776

# Number of entries without a value in each range (the same at every weight).
EMPTY_COUNT = [36, 94, 1, 35, 4, 322]

# Pinned widths: code point -> (w0, w1, w2, w3).
PINNED = {
    0x0020: (553, 524, 495, 466),
    0x0030: (1240, 1269, 1297, 1326),
    0x0061: (1104, 1116, 1129, 1141),
    0x0041: (1356, 1394, 1430, 1468),
    0x0069: (476, 495, 515, 533),
    0x006D: (1722, 1746, 1770, 1794),
    0x0057: (1937, 1972, 2005, 2040),
    0x002E: (566, 596, 627, 657),
    0x00E9: (1146, 1155, 1163, 1171),
    0x03B1: (1306, 1325, 1345, 1364),
    0x20AC: (1310, 1322, 1334, 1346),
    0x2014: (1966, 1966, 1966, 1966),
    0x2192: (1876, 1876, 1876, 1876),
}

# The only entries of U+0020..U+024F without a value.
LATIN_EMPTY = set(range(0x7F, 0xA0)) | {0xAD, 0x149, 0x1C4}

# The arrows and operators that have a width of their own (46 of 368); every
# other entry of U+2190..U+22FF is left to the symbol class.
SYMBOLS_VALUED = (
    list(range(0x2190, 0x219A))  # arrows
    + [0x21B5, 0x21C4, 0x21C6, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x21D4]
    + [0x2200, 0x2202, 0x2203, 0x2205, 0x2206, 0x2207, 0x2208, 0x2209, 0x220F, 0x2211, 0x2212]
    + [0x2215, 0x2217, 0x2219, 0x221A, 0x221E, 0x2227, 0x2228, 0x2229, 0x222A, 0x222B]
    + [0x2248, 0x2260, 0x2261, 0x2264, 0x2265, 0x22C5, 0x2282]
)


def empty_candidates(first, last, fonts):
    """Entries that should be left to the class rules, most deserving first."""
    tiers = ([], [], [], [])
    for cp in range(first, last + 1):
        cat = unicodedata.category(chr(cp))
        if cat in ("Cc", "Cf", "Zl", "Zp"):
            tiers[0].append(cp)
        elif cat == "Cn":
            tiers[1].append(cp)
        elif cat in ("Mn", "Me"):
            tiers[2].append(cp)
        elif any(f.advance(cp) is None for f in fonts):
            tiers[3].append(cp)
    return tiers[0] + tiers[1] + tiers[2] + tiers[3]


def fallback_width(cp, regular):
    """A width for an entry the face lacks: its base letter's, else the
    average lower-case advance."""
    decomposed = unicodedata.normalize("NFD", chr(cp))
    if decomposed and ord(decomposed[0]) != cp:
        w = regular.advance(ord(decomposed[0]))
        if w:
            return w
    return 1200


def base_tables(light, bold):
    tables = [[NO] * ENTRIES for _ in range(4)]
    for (first, last, at), count in zip(RANGES, EMPTY_COUNT):
        if first == 0x20:
            empty = LATIN_EMPTY
        elif first == 0x2190:
            empty = set(range(first, last + 1)) - set(SYMBOLS_VALUED)
        else:
            cands = [c for c in empty_candidates(first, last, [light, bold]) if c not in PINNED]
            if len(cands) < count:
                # Not enough natural gaps: leave the end of the range open too.
                extra = [c for c in range(last, first - 1, -1) if c not in cands and c not in PINNED]
                cands += extra[: count - len(cands)]
            empty = set(cands[:count])
        assert len(empty) == count, (hex(first), len(empty), count)
        for cp in range(first, last + 1):
            if cp in empty:
                continue
            if cp in PINNED:
                for w in range(4):
                    tables[w][at + cp - first] = PINNED[cp][w]
                continue
            a = light.advance(cp)
            b = bold.advance(cp)
            if a is None and b is None:
                a = b = fallback_width(cp, light)
            elif a is None:
                a = b
            elif b is None:
                b = a
            vals = (a, a + (b - a) / 3, a + 2 * (b - a) / 3, b)
            for w in range(4):
                tables[w][at + cp - first] = min(int(round(vals[w])), 0xFFFE)
    return tables


# ---- Script rows -------------------------------------------------------------

# (first, last, name, kind, advance, linker, consonant first, consonant last,
#  conjunct count)
SCRIPTS = [
    (0x0530, 0x058F, "Armenian", 0, 1286, 0, 0, 0, 0),
    (0x0590, 0x05FF, "Hebrew", 0, 1139, 0, 0, 0, 0),
    (0x0600, 0x06FF, "Arabic", 1, 1361, 0, 0, 0, 0),
    (0x0750, 0x077F, "Arabic Supplement", 1, 1423, 0, 0, 0, 0),
    (0x08A0, 0x08FF, "Arabic Extended-A", 1, 1556, 0, 0, 0, 0),
    (0x0900, 0x097F, "Devanagari", 2, 1321, 0x094D, 0x0915, 0x0939, 222),
    (0x0980, 0x09FF, "Bengali", 2, 1422, 0x09CD, 0x0995, 0x09B9, 250),
    (0x0A00, 0x0A7F, "Gurmukhi", 3, 1225, 0x0A4D, 0x0A15, 0x0A39, 0),
    (0x0A80, 0x0AFF, "Gujarati", 2, 1296, 0x0ACD, 0x0A95, 0x0AB9, 190),
    (0x0B80, 0x0BFF, "Tamil", 0, 2246, 0, 0, 0, 0),
    (0x0C00, 0x0C7F, "Telugu", 3, 1856, 0x0C4D, 0x0C15, 0x0C39, 0),
    (0x0C80, 0x0CFF, "Kannada", 3, 1587, 0x0CCD, 0x0C95, 0x0CB9, 0),
    (0x0D00, 0x0D7F, "Malayalam", 0, 2130, 0, 0, 0, 0),
    (0x0E00, 0x0E7F, "Thai", 0, 1206, 0, 0, 0, 0),
    (0x0E80, 0x0EFF, "Lao", 0, 1260, 0, 0, 0, 0),
    (0x1000, 0x109F, "Myanmar", 3, 1343, 0x1039, 0x1000, 0x1021, 0),
    (0x10A0, 0x10FF, "Georgian", 0, 1292, 0, 0, 0, 0),
    (0x1780, 0x17FF, "Khmer", 3, 1522, 0x17D2, 0x1780, 0x17A2, 0),
    (0xFE70, 0xFEFF, "Arabic Presentation Forms-B", 0, 1090, 0, 0, 0, 0),
]

# Pinned script widths.
SCRIPT_PINNED = {
    0x0915: 1746,  # DEVANAGARI LETTER KA
    0x094D: 0,  # virama
    0x093C: 0,  # nukta
    0x093E: 589,  # vowel sign AA
    0x0628: 2115,  # BEH
    0x0627: 507,  # ALEF
    0x0644: 1480,  # LAM
    0x0640: 575,  # TATWEEL
    0x064E: 0,  # FATHA
    0x1780: 1524,  # KHMER KA
    0x17D2: 0,  # COENG
    0x1000: 2233,  # MYANMAR KA
}
# Initial, medial, final.
FORMS_PINNED = {
    0x0628: (573, 731, 2328),
    0x0627: (NO, NO, 620),
    0x0644: (554, 639, 1555),
    0x0640: (575, 575, 575),
}
HALF_PINNED = {0x0915: 1284}
SUBJOINED_PINNED = {0x1784: 704}  # KHMER NGA
CONJUNCT_PINNED = {(0x0915, 0x0937): 1630, (0x0924, 0x0930): 1255, (0x0926, 0x092F): 1432}

# Arabic letters and their presentation forms in U+FE80..U+FEF4: each letter
# has isolated and final forms, dual-joining ones also initial and medial.
PRESENTATION = [
    (0x0621, 1), (0x0622, 2), (0x0623, 2), (0x0624, 2), (0x0625, 2), (0x0626, 4),
    (0x0627, 2), (0x0628, 4), (0x0629, 2), (0x062A, 4), (0x062B, 4), (0x062C, 4),
    (0x062D, 4), (0x062E, 4), (0x062F, 2), (0x0630, 2), (0x0631, 2), (0x0632, 2),
    (0x0633, 4), (0x0634, 4), (0x0635, 4), (0x0636, 4), (0x0637, 4), (0x0638, 4),
    (0x0639, 4), (0x063A, 4), (0x0641, 4), (0x0642, 4), (0x0643, 4), (0x0644, 4),
    (0x0645, 4), (0x0646, 4), (0x0647, 4), (0x0648, 2), (0x0649, 2), (0x064A, 4),
]  # fmt: skip


def presentation_forms():
    forms = {}
    cp = 0xFE80
    for letter, n in PRESENTATION:
        # Order in the block: isolated, final, initial, medial.
        f = {"final": cp + 1 if n >= 2 else None}
        if n == 4:
            f["initial"] = cp + 2
            f["medial"] = cp + 3
        forms[letter] = f
        cp += n
    assert cp == 0xFEF5
    return forms


# Second consonants that most often form conjuncts, by their offset from the
# first consonant: RA, YA, VA, SSA, TA, NA, MA.
CONJUNCT_SECONDS = [27, 26, 32, 34, 15, 19, 25]


def script_rows(sans):
    forms = presentation_forms()
    rows = []
    for first, last, name, kind, default, linker, cf, cl, nconj in SCRIPTS:
        adv = []
        for cp in range(first, last + 1):
            if cp in SCRIPT_PINNED:
                adv.append(SCRIPT_PINNED[cp])
                continue
            a = sans.advance(cp)
            cat = unicodedata.category(chr(cp))
            # Missing glyphs, unassigned code points and nonspacing marks are
            # left to the row: its default advance, or 0 for a mark.
            adv.append(NO if a is None or cat in ("Mn", "Me", "Cn") else a)

        def advance_of(cp):
            v = adv[cp - first]
            if v == NO:
                return 0 if unicodedata.category(chr(cp)) in ("Mn", "Mc", "Me") else default
            return v

        row = {"first": first, "last": last, "name": name, "kind": kind, "advance": default,
               "advances": adv, "linker": linker, "cf": cf, "cl": cl,
               "forms": [], "consonant_forms": [], "conjuncts": []}  # fmt: skip
        if kind == 1:
            for cp in range(first, last + 1):
                f = [NO, NO, NO]
                pf = forms.get(cp)
                if pf:
                    for i, key in enumerate(("initial", "medial", "final")):
                        if pf.get(key) is not None:
                            w = sans.advance(pf[key])
                            if w:
                                f[i] = w
                if cp in FORMS_PINNED:
                    f = list(FORMS_PINNED[cp])
                row["forms"].extend(f)
        if kind in (2, 3):
            for cp in range(cf, cl + 1):
                pinned = HALF_PINNED if kind == 2 else SUBJOINED_PINNED
                if cp in pinned:
                    row["consonant_forms"].append(pinned[cp])
                elif unicodedata.category(chr(cp)) != "Lo":
                    row["consonant_forms"].append(NO)
                else:
                    # Half forms keep about three quarters of the letter,
                    # subjoined forms about half of it.
                    scale = 0.74 if kind == 2 else 0.46
                    row["consonant_forms"].append(int(round(advance_of(cp) * scale)))
        if kind == 2:
            n = cl - cf + 1
            keys = []
            for second in CONJUNCT_SECONDS:
                for c1 in range(n):
                    if len(keys) < nconj:
                        keys.append((c1, second))
            for a, b in CONJUNCT_PINNED:
                if first <= a <= last:
                    assert (a - cf, b - cf) in keys, (hex(a), hex(b))
            conj = []
            for c1, c2 in keys:
                a, b = cf + c1, cf + c2
                if (a, b) in CONJUNCT_PINNED:
                    w = CONJUNCT_PINNED[(a, b)]
                elif c2 == 27:
                    # A following RA becomes a stroke under the first letter.
                    w = advance_of(a) + 40
                else:
                    half = row["consonant_forms"][c1]
                    if half == NO:
                        half = int(round(advance_of(a) * 0.74))
                    w = half + advance_of(b) - 60
                conj.append((w << 16) | (c1 << 8) | c2)
            conj.sort(key=lambda v: v & 0xFFFF)
            row["conjuncts"] = conj
        rows.append(row)
    return rows


# ---- Output -----------------------------------------------------------------


def u16_list(vals, indent="    "):
    lines = []
    for i in range(0, len(vals), 12):
        lines.append(indent + ", ".join(f"{v:#06x}" if v == NO else str(v) for v in vals[i : i + 12]) + ",")
    return "\n".join(lines)


def u32_list(vals, indent="    "):
    lines = []
    for i in range(0, len(vals), 6):
        lines.append(indent + ", ".join(f"{v:#010x}" for v in vals[i : i + 6]) + ",")
    return "\n".join(lines)


def render(tables, rows):
    out = []
    out.append("// Generated by tools/textmetrics/gen_tables.py from the DejaVu fonts; do not edit.")
    out.append("// clang-format off")
    out.append('#include "nodra/internal/textmetrics/tables.h"')
    out.append("")
    out.append("namespace nodra::textmetrics::tables {")
    out.append("")
    out.append(f"const uint16_t kBaseAdvances[4][{ENTRIES}] = {{")
    for w in range(4):
        out.append("  {")
        out.append(u16_list(tables[w]))
        out.append("  },")
    out.append("};")
    out.append("")
    for i, r in enumerate(rows):
        out.append(f"// {r['name']}")
        out.append(f"static const uint16_t kAdvances{i}[] = {{")
        out.append(u16_list(r["advances"]))
        out.append("};")
        if r["forms"]:
            out.append(f"static const uint16_t kForms{i}[] = {{")
            out.append(u16_list(r["forms"]))
            out.append("};")
        if r["consonant_forms"]:
            out.append(f"static const uint16_t kConsonantForms{i}[] = {{")
            out.append(u16_list(r["consonant_forms"]))
            out.append("};")
        if r["conjuncts"]:
            out.append(f"static const uint32_t kConjuncts{i}[] = {{")
            out.append(u32_list(r["conjuncts"]))
            out.append("};")
        out.append("")
    out.append(f"const ScriptData kScripts[{len(rows)}] = {{")
    for i, r in enumerate(rows):
        def span(kind, lst):
            return f"{{k{kind}{i}, {len(lst)}}}" if lst else "{}"

        out.append(
            f"  {{{r['first']:#06x}, {r['last']:#06x}, {r['kind']}, {r['advance']}, "
            f"{{kAdvances{i}, {len(r['advances'])}}}, {span('Forms', r['forms'])}, "
            f"{r['linker']:#06x}, {r['cf']:#06x}, {r['cl']:#06x}, "
            f"{span('ConsonantForms', r['consonant_forms'])}, {span('Conjuncts', r['conjuncts'])}}},"
        )
    out.append("};")
    out.append("")
    out.append("}  // namespace nodra::textmetrics::tables")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fonts", default="/usr/share/fonts/truetype/dejavu")
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "nodra", "internal", "textmetrics", "tables.cpp"))
    args = ap.parse_args()
    light = Font(os.path.join(args.fonts, "DejaVuSansCondensed.ttf"))
    bold = Font(os.path.join(args.fonts, "DejaVuSansCondensed-Bold.ttf"))
    sans = Font(os.path.join(args.fonts, "DejaVuSans.ttf"))
    text = render(base_tables(light, bold), script_rows(sans))
    if args.out == "-":
        sys.stdout.write(text)
    else:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
