#!/usr/bin/env python3
"""Writes internal/emojidata/emoji.json and internal/emojidata/tables.cpp.

Input:
  tools/emojidata/emojis.txt   the groups and their emojis (see its header)
  Debian's unicode-data        /usr/share/unicode/emoji/emoji-test.txt: every
                               emoji must be a fully-qualified entry there
  Debian's unicode-cldr-core   /usr/share/unicode/cldr/common/annotations and
                               annotationsDerived, en, zh and zh_Hant: the short
                               ("tts") name of each emoji, looked up without
                               U+FE0F as CLDR writes its keys

Output (both UTF-8, marked generated, committed):
  emoji.json   {"version":1,"groups":[{"name":...,"emojis":[...]},...]} with
               CRLF line ends, one group a line
  tables.cpp   the bytes of emoji.json, and two parallel arrays: the distinct
               emojis in first-seen order and their names (Simplified Chinese,
               Traditional Chinese, English; English in title case)

The build needs neither package; only regenerating does.

    python3 tools/emojidata/generate.py           rewrite both files
    python3 tools/emojidata/generate.py --check   fail when they are out of date
"""

import argparse
import os
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHOICE = os.path.join(ROOT, "tools", "emojidata", "emojis.txt")
OUT_DIR = os.path.join(ROOT, "internal", "emojidata")
EMOJI_TEST = "/usr/share/unicode/emoji/emoji-test.txt"
CLDR = "/usr/share/unicode/cldr/common"
LOCALES = ("zh", "zh_Hant", "en")  # the order of a name triple
VS16 = "\ufe0f"


def fail(message):
    sys.exit(f"emojidata: {message}")


def read_choice(path):
    groups = []
    with open(path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                groups.append((line[1:-1], []))
                continue
            if not groups:
                fail(f"{path}:{line_no}: an emoji before the first group")
            groups[-1][1].extend(line.split())
    return groups


def fully_qualified(path):
    out = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0]
            if ";" not in line:
                continue
            points, status = (part.strip() for part in line.split(";", 1))
            if status == "fully-qualified":
                out.add("".join(chr(int(p, 16)) for p in points.split()))
    return out


def tts_names(cldr, locale):
    names = {}
    for sub in ("annotations", "annotationsDerived"):
        path = os.path.join(cldr, sub, locale + ".xml")
        for a in ET.parse(path).getroot().iter("annotation"):
            if a.get("type") != "tts":
                continue
            text = (a.text or "").strip()
            if text and text != "↑↑↑":
                names.setdefault(a.get("cp"), text)
    return names


def title_case(name):
    return " ".join(w[:1].upper() + w[1:] for w in name.split(" "))


def c_string(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def json_string(text):
    # Emojis and CJK names need no escapes; the guard keeps it that way.
    if any(c in text for c in '"\\') or any(ord(c) < 0x20 for c in text):
        fail(f"{text!r} would need escaping")
    return '"' + text + '"'


def build(choice, emoji_test, cldr):
    groups = read_choice(choice)
    qualified = fully_qualified(emoji_test)
    names = [tts_names(cldr, loc) for loc in LOCALES]

    lines = ['{"version":1,"groups":[']
    for k, (name, emojis) in enumerate(groups):
        items = ",".join(json_string(e) for e in emojis)
        comma = "," if k + 1 < len(groups) else ""
        lines.append(f'{{"name":{json_string(name)},"emojis":[{items}]}}{comma}')
    lines.append("]}")
    document = "".join(line + "\r\n" for line in lines)

    order = []
    triples = {}
    for _, emojis in groups:
        for e in emojis:
            if e not in qualified:
                fail(f"{e!r} is not fully-qualified in {emoji_test}")
            if e in triples:
                continue
            key = e.replace(VS16, "")
            triple = []
            for loc, table in zip(LOCALES, names):
                n = table.get(key)
                if n is None:
                    fail(f"{e!r} ({' '.join(f'U+{ord(c):04X}' for c in e)}) has no {loc} name")
                triple.append(title_case(n) if loc == "en" else n)
            triples[e] = triple
            order.append(e)

    cpp = []
    cpp.append("// Generated by tools/emojidata/generate.py from tools/emojidata/emojis.txt,")
    cpp.append("// Unicode's emoji-test.txt and CLDR's annotations: do not edit.")
    cpp.append('#include "internal/emojidata/tables.h"')
    cpp.append("")
    cpp.append("namespace kavri::emojidata::internal {")
    cpp.append("")
    cpp.append(f"static_assert(kEmojiCount == {len(order)});")
    cpp.append("")
    cpp.append("// internal/emojidata/emoji.json, byte for byte.")
    cpp.append("constinit const std::string_view kDocument =")
    for line in lines:
        cpp.append("    " + c_string(line + "\r\n"))
    cpp[-1] += ";"
    cpp.append("")
    cpp.append("constinit const std::string_view kEmojis[kEmojiCount] = {")
    for e in order:
        cpp.append(f"    {c_string(e)},")
    cpp.append("};")
    cpp.append("")
    cpp.append("// Simplified Chinese, Traditional Chinese, English.")
    cpp.append("constinit const Names kNames[kEmojiCount] = {")
    for e in order:
        cpp.append("    {" + ", ".join(c_string(n) for n in triples[e]) + "},")
    cpp.append("};")
    cpp.append("")
    cpp.append("}  // namespace kavri::emojidata::internal")
    return document, "\n".join(cpp) + "\n"


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--check", action="store_true", help="fail when the files are out of date")
    p.add_argument("--emoji-test", default=EMOJI_TEST)
    p.add_argument("--cldr", default=CLDR)
    p.add_argument("--out", default=OUT_DIR)
    args = p.parse_args()
    for path in (args.emoji_test, args.cldr):
        if not os.path.exists(path):
            # 77: nothing to compare against here (the build's check skips).
            print(f"emojidata: {path} is missing (Debian packages unicode-data and "
                  "unicode-cldr-core)", file=sys.stderr)
            sys.exit(77)
    document, cpp = build(CHOICE, args.emoji_test, args.cldr)
    files = {"emoji.json": document.encode("utf-8"), "tables.cpp": cpp.encode("utf-8")}
    stale = []
    for name, data in files.items():
        path = os.path.join(args.out, name)
        old = open(path, "rb").read() if os.path.exists(path) else None
        if old == data:
            continue
        if args.check:
            stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        fail("out of date: " + ", ".join(stale) + " (run tools/emojidata/generate.py)")


if __name__ == "__main__":
    main()
