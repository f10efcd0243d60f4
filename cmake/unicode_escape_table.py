#!/usr/bin/env python3
"""Writes the code points the quoted form of a path escapes, as sorted closed
ranges, from the Unicode Character Database's UnicodeData.txt: combining marks
(Mn, Mc, Me), controls and formats (Cc, Cf), surrogates and private use (Cs,
Co), line and paragraph separators (Zl, Zp), and every unassigned code point
(Cn, the ones the file does not list)."""
import sys

ESCAPED = {"Mn", "Mc", "Me", "Cc", "Cf", "Cs", "Co", "Zl", "Zp"}
LAST = 0x10FFFF


def categories(lines):
    """Yields (first, last, category) for every assigned range."""
    first_of_range = None
    for line in lines:
        fields = line.rstrip("\n").split(";")
        if len(fields) < 3:
            continue
        code, name, category = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            first_of_range = code
            continue
        if name.endswith(", Last>"):
            yield first_of_range, code, category
            first_of_range = None
            continue
        yield code, code, category


def escaped_ranges(lines):
    ranges = []

    def add(first, last):
        if ranges and ranges[-1][1] + 1 >= first:
            ranges[-1][1] = max(ranges[-1][1], last)
        else:
            ranges.append([first, last])

    next_code = 0
    for first, last, category in sorted(categories(lines)):
        if first > next_code:
            add(next_code, first - 1)  # unassigned: Cn
        if category in ESCAPED:
            add(first, last)
        next_code = last + 1
    if next_code <= LAST:
        add(next_code, LAST)
    return ranges


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as data:
        ranges = escaped_ranges(data)
    body = ",\n".join(f"    Range{{0x{a:04X}, 0x{b:04X}}}" for a, b in ranges)
    text = f"""#pragma once

// Generated from UnicodeData.txt by cmake/unicode_escape_table.py; do not edit.

#include <array>
#include <utility>

namespace varnis::unicode_table {{

using Range = std::pair<char32_t, char32_t>;

// Code points of the general categories Mn, Mc, Me, Cc, Cf, Cs, Co, Cn, Zl
// and Zp, as sorted, disjoint closed ranges.
inline constexpr std::array<Range, {len(ranges)}> kEscapedRanges{{{{
{body},
}}}};

}} // namespace varnis::unicode_table
"""
    with open(target, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
