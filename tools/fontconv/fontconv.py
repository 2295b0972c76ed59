#!/usr/bin/env python3
"""Builds the virtual PC's BIOS fonts and code page 437 table.

Run once by hand; the output (src/pc/bios_font.cpp) is committed, so the build
never needs the console fonts. Reads the public-domain VGA console fonts of
Debian's console-setup-linux package, picks each code page 437 character's
glyph by its Unicode code point, fills the few gaps with glyphs drawn below,
and writes the C++ tables.

    python3 tools/fontconv/fontconv.py [--fonts DIR] [--out FILE]

Standard library only.
"""

import argparse
import gzip
import os
import struct
import sys

DEFAULT_FONT_DIR = "/usr/share/consolefonts"
DEFAULT_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           "..", "..", "src", "pc", "bios_font.cpp")

# Searched in this order. FullGreek has nearly all of code page 437,
# including the double-line box drawings and the control-code symbols; Uni2,
# from the same VGA design, supplies the few Latin letters FullGreek lacks.
FONT_FILES = {
    16: ["FullGreek-VGA16.psf.gz", "Uni2-VGA16.psf.gz"],
    8: ["FullGreek-VGA8.psf.gz", "Uni2-VGA8.psf.gz"],
}

# Code page 437 as IBM drew it: 0x01-0x1F and 0x7F are the graphic symbols the
# display adapter shows for those bytes, not control characters.
CP437 = [
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  # 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  # 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
] + list(range(0x20, 0x7F)) + [0x2302] + [
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  # 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  # 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  # A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  # B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  # C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  # D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  # E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  # F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
]

# Fonts name the two pointers by the triangles, which look the same on a
# character cell.
ALIASES = {0x25BA: [0x25B6], 0x25C4: [0x25C0]}

# Bytes whose glyph is empty: NUL, space and no-break space.
BLANK = {0x00, 0x20, 0xFF}

# Glyphs drawn for this program, by height. They win over the fonts.
#
# In the 16-row fonts ▀ stops a row short of where ▄ starts, which leaves a
# dark line between half-block "pixels"; it is redrawn as the exact top half.
#
# console-setup's 8-row VGA fonts have no ₧ ⌐ ∞ ∩ ≡, and their glyphs for the
# Greek letters of code page 437 are garbled (α is drawn as ß, π as ≡, Σ as ╙,
# σ as ≤, ...), so those are redrawn here after the 16-row glyphs of the same
# design. ß and µ come from the Latin-1 part of the font and are fine. The
# box characters that mix single and double lines (╡ ... ╪) are drawn there
# with one-pixel strokes that miss the two-pixel strokes of │ ║ in the next
# cell; they are redrawn with the strokes of │ ║ ─ ═.
HAND_DRAWN = {
    16: {
        0xDF: ["########"] * 8 + ["........"] * 8,  # ▀
    },
    8: {
        0x9E: ["######..",  # ₧
               ".##..##.",
               ".#####..",
               ".##..##.",
               ".##.####",
               ".##..##.",
               "####..##",
               "........"],
        0xA9: ["........",  # ⌐
               "........",
               "........",
               "#######.",
               "##......",
               "##......",
               "........",
               "........"],
        0xB5: ["...##...", "...##...", "#####...", "...##...",  # ╡
               "#####...", "...##...", "...##...", "...##..."],
        0xB6: ["..##.##.", "..##.##.", "..##.##.", "..##.##.",  # ╢
               "####.##.", "..##.##.", "..##.##.", "..##.##."],
        0xB7: ["........", "........", "........", "........",  # ╖
               "#######.", "..##.##.", "..##.##.", "..##.##."],
        0xB8: ["........", "........", "#####...", "...##...",  # ╕
               "#####...", "...##...", "...##...", "...##..."],
        0xBD: ["..##.##.", "..##.##.", "..##.##.", "..##.##.",  # ╜
               "#######.", "........", "........", "........"],
        0xBE: ["...##...", "...##...", "#####...", "...##...",  # ╛
               "#####...", "........", "........", "........"],
        0xC6: ["...##...", "...##...", "...#####", "...##...",  # ╞
               "...#####", "...##...", "...##...", "...##..."],
        0xC7: ["..##.##.", "..##.##.", "..##.##.", "..##.##.",  # ╟
               "..##.###", "..##.##.", "..##.##.", "..##.##."],
        0xCF: ["...##...", "...##...", "########", "........",  # ╧
               "########", "........", "........", "........"],
        0xD0: ["..##.##.", "..##.##.", "..##.##.", "..##.##.",  # ╨
               "########", "........", "........", "........"],
        0xD1: ["........", "........", "########", "........",  # ╤
               "########", "...##...", "...##...", "...##..."],
        0xD2: ["........", "........", "........", "........",  # ╥
               "########", "..##.##.", "..##.##.", "..##.##."],
        0xD3: ["..##.##.", "..##.##.", "..##.##.", "..##.##.",  # ╙
               "..######", "........", "........", "........"],
        0xD4: ["...##...", "...##...", "...#####", "...##...",  # ╘
               "...#####", "........", "........", "........"],
        0xD5: ["........", "........", "...#####", "...##...",  # ╒
               "...#####", "...##...", "...##...", "...##..."],
        0xD6: ["........", "........", "........", "........",  # ╓
               "..######", "..##.##.", "..##.##.", "..##.##."],
        0xD7: ["..##.##.", "..##.##.", "..##.##.", "..##.##.",  # ╫
               "########", "..##.##.", "..##.##.", "..##.##."],
        0xD8: ["...##...", "...##...", "########", "...##...",  # ╪
               "########", "...##...", "...##...", "...##..."],
        0xE0: ["........",  # α
               "........",
               ".###.##.",
               "##..##..",
               "##..##..",
               "##..##..",
               ".###.##.",
               "........"],
        0xE2: ["#######.",  # Γ
               ".##..##.",
               ".##.....",
               ".##.....",
               ".##.....",
               ".##.....",
               "####....",
               "........"],
        0xE3: ["........",  # π
               "........",
               "#######.",
               ".##.##..",
               ".##.##..",
               ".##.##..",
               ".##.##..",
               "........"],
        0xE4: ["#######.",  # Σ
               "##...##.",
               ".##.....",
               "..##....",
               ".##.....",
               "##...##.",
               "#######.",
               "........"],
        0xE5: ["........",  # σ
               "........",
               ".######.",
               "##..##..",
               "##..##..",
               "##..##..",
               ".####...",
               "........"],
        0xE7: ["........",  # τ
               "........",
               ".######.",
               "...##...",
               "...##...",
               "...##...",
               "....###.",
               "........"],
        0xE8: ["...#....",  # Φ
               ".#####..",
               "##.#.##.",
               "##.#.##.",
               "##.#.##.",
               ".#####..",
               "...#....",
               "........"],
        0xE9: [".#####..",  # Θ
               "##...##.",
               "##...##.",
               "#######.",
               "##...##.",
               "##...##.",
               ".#####..",
               "........"],
        0xEA: [".#####..",  # Ω
               "##...##.",
               "##...##.",
               "##...##.",
               ".##.##..",
               ".##.##..",
               "###.###.",
               "........"],
        0xEB: ["..####..",  # δ
               ".##.....",
               "..##....",
               ".#####..",
               "##...##.",
               "##...##.",
               ".#####..",
               "........"],
        0xEC: ["........",  # ∞
               "........",
               ".###.##.",
               "##.##.##",
               "##.##.##",
               ".##.###.",
               "........",
               "........"],
        0xED: ["........",  # φ
               "........",
               ".##.##..",
               "##.#.##.",
               "##.#.##.",
               ".#####..",
               "...#....",
               "...#...."],
        0xEE: ["........",  # ε
               "........",
               ".#####..",
               "##......",
               ".####...",
               "##......",
               ".#####..",
               "........"],
        0xEF: ["........",  # ∩
               ".#####..",
               "##...##.",
               "##...##.",
               "##...##.",
               "##...##.",
               "##...##.",
               "........"],
        0xF0: ["........",  # ≡
               "#######.",
               "........",
               "#######.",
               "........",
               "#######.",
               "........",
               "........"],
    },
}


class PsfFont:
    """An 8-pixel-wide PSF1 or PSF2 console font with its Unicode table."""

    def __init__(self, path):
        self.path = path
        data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        if data[:2] == b"\x36\x04":
            self._read_psf1(data)
        elif data[:4] == b"\x72\xb5\x4a\x86":
            self._read_psf2(data)
        else:
            raise ValueError(f"{path}: not a PSF font")
        # code point -> glyph index, and the reverse, from single code points
        # only: a sequence entry (base + combining marks) names no one
        # character.
        self.glyph_of = {}
        self.code_points_of = [set() for _ in self.glyphs]
        for index, code_points in enumerate(self._singles):
            for cp in code_points:
                self.glyph_of.setdefault(cp, index)
                self.code_points_of[index].add(cp)

    def _read_psf1(self, data):
        mode, height = data[2], data[3]
        count = 512 if mode & 0x01 else 256
        if not mode & 0x02:
            raise ValueError(f"{self.path}: no Unicode table")
        self.width, self.height = 8, height
        end = 4 + count * height
        self.glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        self._singles = []
        pos = end
        for _ in range(count):
            singles, in_sequence = [], False
            while True:
                (u,) = struct.unpack_from("<H", data, pos)
                pos += 2
                if u == 0xFFFF:
                    break
                if u == 0xFFFE:
                    in_sequence = True
                elif not in_sequence:
                    singles.append(u)
            self._singles.append(singles)

    def _read_psf2(self, data):
        (_version, header_size, flags, count, glyph_size,
         height, width) = struct.unpack_from("<7I", data, 4)
        if not flags & 0x01:
            raise ValueError(f"{self.path}: no Unicode table")
        if width != 8 or glyph_size != height:
            raise ValueError(f"{self.path}: {width}x{height} glyphs, want 8 wide")
        self.width, self.height = width, height
        self.glyphs = [data[header_size + i * glyph_size:header_size + (i + 1) * glyph_size]
                       for i in range(count)]
        self._singles = []
        pos = header_size + count * glyph_size
        for _ in range(count):
            end = data.index(b"\xff", pos)
            entry = data[pos:end]
            pos = end + 1
            self._singles.append([ord(c) for c in entry.split(b"\xfe")[0].decode("utf-8")])


def bits(rows):
    """'#'/'.' strings -> bytes, bit 7 = leftmost pixel."""
    out = []
    for row in rows:
        if len(row) != 8 or set(row) - set("#."):
            raise ValueError(f"bad glyph row {row!r}")
        out.append(sum(0x80 >> x for x, c in enumerate(row) if c == "#"))
    return bytes(out)


def pick_glyph(fonts, byte, cp437_index):
    """First glyph a font draws for this byte's code point and no other.

    Fonts map approximations too (Uni2 draws ╔ with the glyph of ┌ and ▲
    with ↑); a glyph that also stands for another code page 437 character is
    one of those, and is passed over.
    """
    for font in fonts:
        for cp in [CP437[byte]] + ALIASES.get(CP437[byte], []):
            index = font.glyph_of.get(cp)
            if index is None:
                continue
            others = {cp437_index[c] for c in font.code_points_of[index] if c in cp437_index}
            if not (others - {byte} - BLANK):
                return font.glyphs[index], os.path.basename(font.path)
    return None, None


def build_font(height, font_dir):
    fonts = [PsfFont(os.path.join(font_dir, name)) for name in FONT_FILES[height]]
    for font in fonts:
        if font.height != height:
            raise ValueError(f"{font.path}: {font.height} rows, want {height}")
    cp437_index = {cp: i for i, cp in enumerate(CP437) if i != 0}
    glyphs, sources, problems = [], [], []
    for byte in range(256):
        if byte in HAND_DRAWN[height]:
            glyph, source = bits(HAND_DRAWN[height][byte]), "drawn"
            if len(glyph) != height:
                problems.append(f"{byte:02X}: drawn glyph has {len(glyph)} rows")
        elif byte == 0x00:
            glyph, source = bytes(height), "blank"
        else:
            glyph, source = pick_glyph(fonts, byte, cp437_index)
            if glyph is None:
                problems.append(f"{byte:02X} U+{CP437[byte]:04X}: in no font, draw it in HAND_DRAWN")
                glyph = bytes(height)
        glyphs.append(glyph)
        sources.append(source)

    # A glyph wrongly blank or shared by two characters means a bad source.
    seen = {}
    for byte, glyph in enumerate(glyphs):
        if (not any(glyph)) != (byte in BLANK):
            problems.append(f"{byte:02X}: glyph {'blank' if not any(glyph) else 'not blank'}")
        if byte not in BLANK:
            if glyph in seen:
                problems.append(f"{byte:02X}: same glyph as {seen[glyph]:02X}")
            seen.setdefault(glyph, byte)
    return glyphs, sources, problems


def comment_char(cp):
    if cp <= 0x20 or cp == 0x7F or cp == 0xA0:
        return ""
    return f" '{chr(cp)}'"


def emit(font16, font8, sources16, sources8):
    used = sorted({s for s in sources16 + sources8 if s.endswith(".gz")})
    drawn8 = [b for b, s in enumerate(sources8) if s == "drawn"]
    drawn16 = [b for b, s in enumerate(sources16) if s == "drawn"]

    def drawn_lines(label, bytes_):
        items = [f"{b:02X} {chr(CP437[b])}" for b in bytes_] or ["none"]
        lines = [", ".join(items[i:i + 12]) for i in range(0, len(items), 12)]
        return [f"//   {label:5} {lines[0]}"] + [f"//         {line}" for line in lines[1:]]

    out = []
    w = out.append
    w("// GENERATED FILE - DO NOT EDIT BY HAND.")
    w("// Made by tools/fontconv/fontconv.py from Debian's public-domain VGA console")
    w("// fonts (package console-setup-linux, /usr/share/consolefonts):")
    for name in used:
        w(f"//   {name}")
    w("// Glyphs drawn in the tool instead:")
    out.extend(drawn_lines("8x16:", drawn16))
    out.extend(drawn_lines("8x8:", drawn8))
    w("// To change a glyph, change the tool and run it again; see")
    w("// tools/fontconv/README.md and src/pc/FONT-LICENSE.md.")
    w("")
    w('#include "pc/bios_font.h"')
    w("")
    w("namespace pc {")
    for name, glyphs, sources in (("kFont8x16", font16, sources16),
                                  ("kFont8x8", font8, sources8)):
        w("")
        w(f"const uint8_t {name}[256][{len(glyphs[0])}] = {{")
        for byte, glyph in enumerate(glyphs):
            row = ", ".join(f"0x{b:02X}" for b in glyph)
            note = " drawn" if sources[byte] == "drawn" else ""
            w(f"    {{{row}}},  // {byte:02X} U+{CP437[byte]:04X}{comment_char(CP437[byte])}{note}")
        w("};")
    w("")
    w("const char32_t kCp437ToUnicode[256] = {")
    for start in range(0, 256, 8):
        row = ", ".join(f"0x{cp:04X}" for cp in CP437[start:start + 8])
        w(f"    {row},  // {start:02X}")
    w("};")
    w("")
    w("}  // namespace pc")
    return "\n".join(out) + "\n"


def check_cp437_table():
    # Guards the hand-typed table against typos: Python's codec agrees on
    # every byte it maps to a printable character.
    if len(CP437) != 256:
        raise AssertionError(f"CP437 table has {len(CP437)} entries")
    for byte in list(range(0x20, 0x7F)) + list(range(0x80, 0x100)):
        expected = ord(bytes([byte]).decode("cp437"))
        if CP437[byte] != expected:
            raise AssertionError(f"CP437[{byte:02X}] = U+{CP437[byte]:04X}, codec says U+{expected:04X}")
    if len(set(CP437)) != 256:
        raise AssertionError("CP437 table maps two bytes to one code point")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fonts", default=DEFAULT_FONT_DIR, help="console font directory")
    parser.add_argument("--out", default=DEFAULT_OUT, help="C++ file to write")
    args = parser.parse_args()

    check_cp437_table()
    font16, sources16, problems16 = build_font(16, args.fonts)
    font8, sources8, problems8 = build_font(8, args.fonts)
    problems = [f"8x16 {p}" for p in problems16] + [f"8x8 {p}" for p in problems8]
    if problems:
        for p in problems:
            print(f"fontconv: {p}", file=sys.stderr)
        return 1

    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(emit(font16, font8, sources16, sources8))
    for height, sources in ((16, sources16), (8, sources8)):
        counts = {}
        for s in sources:
            counts[s] = counts.get(s, 0) + 1
        print(f"8x{height}: " + ", ".join(f"{n} {s}" for s, n in sorted(counts.items())))
    print(f"wrote {os.path.normpath(args.out)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
