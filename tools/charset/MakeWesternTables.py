#!/usr/bin/env python3
"""Writes resources/CharacterSet0Western.txt: the character-set, case and
character-class tables of the western table set (set 0).

Run by hand when the tables change; the generated source is committed. Uses
only Python's own codecs and Unicode database (nothing is fetched).

Conversions between the two 8-bit sets go through UTF-16, so the tables must
agree with the fixed byte pairing between ANSI and Macintosh text: characters
both sets have pair by identity; the others pair as in PAIRS below, and each
side's table sends the other set's unpaired characters to the paired byte.
"""
import os
import sys
import unicodedata

# (ANSI byte, Macintosh byte) for the codes the two sets do not share.
PAIRS = [
    (0x80, 0xAD), (0x81, 0xB0), (0x8A, 0xDE), (0x8D, 0xB2), (0x8E, 0xB3),
    (0x8F, 0xB6), (0x90, 0xB7), (0x9A, 0xDF), (0x9D, 0xBA), (0x9E, 0xFD),
    (0xA6, 0xBD), (0xAD, 0xF0), (0xB2, 0xC3), (0xB3, 0xC5), (0xB9, 0xC6),
    (0xBC, 0xF9), (0xBD, 0xDA), (0xBE, 0xD7), (0xD0, 0xF5), (0xD7, 0xFB),
    (0xDD, 0xFA), (0xDE, 0xB8), (0xF0, 0xFE), (0xFD, 0xFF), (0xFE, 0xB9),
]


def mac_char(b):
    if b < 0x80:
        return b
    if b == 0xDB:
        return 0x00A4  # the currency sign, as in the older form of the set
    return ord(bytes([b]).decode('mac_roman'))


def ansi_char(b):
    try:
        return ord(bytes([b]).decode('cp1252'))
    except UnicodeDecodeError:
        return b  # the five unused codes read as the C1 control of the same number


MACU = [mac_char(b) for b in range(256)]
WINU = [ansi_char(b) for b in range(256)]


def to_bytes_map(own, other, pair_of_other):
    """UTF-16 -> own byte: own characters, then the other set's unpaired ones."""
    result = {}
    for b in range(0x80, 0x100):
        result[own[b]] = b
    for other_byte, own_byte in pair_of_other.items():
        ch = other[other_byte]
        if ch not in result:
            result[ch] = own_byte
    return result


UMAC = to_bytes_map(MACU, WINU, {a: m for a, m in PAIRS})
UWIN = to_bytes_map(WINU, MACU, {m: a for a, m in PAIRS})


def check_pairs():
    shared = [a for a in range(0x80, 0x100) if WINU[a] in MACU[0x80:]]
    assert len(shared) == 103, len(shared)
    paired_ansi = {a for a, _ in PAIRS}
    assert set(range(0x80, 0x100)) - set(shared) == paired_ansi
    for a in range(0x80, 0x100):
        m = UMAC[WINU[a]]
        assert UWIN[MACU[m]] == a, hex(a)
    for a, m in PAIRS:
        assert UMAC[WINU[a]] == m and UWIN[MACU[m]] == a


def ranges_of(codes, gap):
    """Groups sorted codes into (first, last) ranges, joining gaps up to `gap`."""
    out = []
    for c in sorted(codes):
        if out and c - out[-1][1] <= gap + 1:
            out[-1][1] = c
        else:
            out.append([c, c])
    return out


def words_lines(values, per_line, label):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append('    u16 ' + ' '.join('0x%04X' % v for v in chunk) + '  # ' + label(i, len(chunk)))
    return lines


def byte_table(name, type_code, table, what):
    lines = ['# %s' % what,
             "resource '%s' 0 \"%s\" purgeable" % (type_code, name),
             '    u16 1  # one byte a character: 256 UTF-16 values follow']
    lines += words_lines(table, 8, lambda i, n: '0x%02X-0x%02X' % (i, i + n - 1))
    lines.append('end')
    return lines


def unicode_table(name, type_code, mapping, what):
    rng = ranges_of([c for c in mapping if c >= 0x80], 4)
    lines = ['# %s' % what,
             "resource '%s' 0 \"%s\" purgeable" % (type_code, name),
             '    u16 1  # one byte a character; each entry is the byte and a zero',
             '    u16 %d  # ranges' % len(rng)]
    for first, last in rng:
        lines.append('    u16 0x%04X 0x%04X' % (first, last))
        codes = list(range(first, last + 1))
        for i in range(0, len(codes), 8):
            chunk = codes[i:i + 8]
            lines.append('        u8 ' + '  '.join('0x%02X 0' % mapping.get(c, 0) for c in chunk) +
                         '  # U+%04X' % chunk[0])
    lines.append('end')
    return lines


CASE_BLOCKS = [(0x0041, 0x024F), (0x0370, 0x03FF), (0x0400, 0x052F)]


def case_map(direction):
    mapping = {}
    for first, last in CASE_BLOCKS:
        for c in range(first, last + 1):
            ch = chr(c)
            if unicodedata.category(ch) == 'Cn':
                continue
            mapped = ch.upper() if direction == 'upper' else ch.lower()
            if len(mapped) != 1 or mapped == ch:
                continue
            target = ord(mapped)
            # Only within the same script block: the micro sign stays itself
            # rather than becoming a Greek capital no western set can show.
            if not any(f <= c <= l and f <= target <= l for f, l in CASE_BLOCKS):
                continue
            mapping[c] = target
    return mapping


def case_table(name, type_code, mapping, what):
    rng = ranges_of(mapping.keys(), 8)
    lines = ['# %s' % what,
             "resource '%s' 0 \"%s\" purgeable" % (type_code, name),
             '    u16 %d  # ranges' % len(rng)]
    for first, last in rng:
        lines.append('    u16 0x%04X 0x%04X' % (first, last))
        values = [mapping.get(c, c) for c in range(first, last + 1)]
        lines += ['    ' + l for l in words_lines(values, 8, lambda i, n: 'U+%04X' % (first + i))]
    lines.append('end')
    return lines


def western_repertoire():
    chars = set(range(0x20, 0x7F)) | {9, 10, 13}
    chars |= set(MACU[0x80:]) | {c for c in WINU[0x80:] if not 0x80 <= c <= 0x9F}
    for first, last in CASE_BLOCKS:
        chars |= set(range(first, last + 1))
    chars |= set(range(0x2000, 0x2070))
    return {c for c in chars if unicodedata.category(chr(c)) != 'Cn'}


def set_table(set_id, name, test):
    codes = [c for c in western_repertoire() if test(chr(c))]
    rng = ranges_of(codes, 0)
    lines = ["resource 'uset' %d \"%s\" purgeable" % (set_id, name),
             '    u16 %d  # ranges' % len(rng)]
    for i in range(0, len(rng), 4):
        lines.append('    u16 ' + '  '.join('0x%04X 0x%04X' % (f, l) for f, l in rng[i:i + 4]))
    lines.append('end')
    return lines


def main():
    check_pairs()
    upper = case_map('upper')
    lower = case_map('lower')
    out = [
        '# Character set 0 (western): conversions between the Macintosh set, the',
        '# ANSI code page and UTF-16, the case tables and the character classes.',
        '# Generated by tools/charset/MakeWesternTables.py; edit the script, not this file.',
        '',
    ]
    out += byte_table('Macintosh to UTF-16', 'macu', MACU,
                      'Macintosh set to UTF-16 (byte 0xDB is the currency sign).') + ['']
    out += unicode_table('UTF-16 to Macintosh', 'umac', UMAC,
                         'UTF-16 to the Macintosh set. ANSI characters the Macintosh set lacks go\n'
                         '# to the byte paired with their ANSI code, so ANSI -> UTF-16 -> Macintosh\n'
                         '# gives the fixed ANSI/Macintosh pairing.') + ['']
    out += byte_table('ANSI to UTF-16', 'winu', WINU,
                      'ANSI code page to UTF-16 (the five unused codes give C1 controls).') + ['']
    out += unicode_table('UTF-16 to ANSI', 'uwin', UWIN,
                         'UTF-16 to the ANSI code page, with the Macintosh characters ANSI lacks\n'
                         '# going to their paired ANSI code.') + ['']
    out += case_table('Lower case', 'lwrn', lower, 'Lower-case mapping (Latin, Greek, Cyrillic).') + ['']
    out += case_table('Lower case, second table', 'lwra', lower,
                      'Second lower-case table: the western languages need no different one.') + ['']
    out += case_table('Upper case', 'uprn', upper, 'Upper-case mapping (Latin, Greek, Cyrillic).') + ['']
    out += case_table('Upper case, second table', 'upra', upper,
                      'Second upper-case table: the western languages need no different one.') + ['']
    out += ['# Character classes: 0 letters, 1 digits, 2 white space, 3 punctuation.']
    out += set_table(0, 'Letters', lambda ch: unicodedata.category(ch).startswith('L')) + ['']
    out += set_table(1, 'Digits', lambda ch: unicodedata.category(ch) == 'Nd') + ['']
    out += set_table(2, 'White space', lambda ch: ch in '\t\n\x0b\x0c\r' or unicodedata.category(ch) == 'Zs') + ['']
    out += set_table(3, 'Punctuation', lambda ch: unicodedata.category(ch).startswith('P'))
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'resources',
                          'CharacterSet0Western.txt')
    with open(target if len(sys.argv) < 2 else sys.argv[1], 'w', encoding='utf-8') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
