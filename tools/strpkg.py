#!/usr/bin/env python3
r"""Builds one HII string package from a strings/<name>.txt source.

Usage:
  strpkg.py SRC.txt [--header OUT.h] [--source OUT.cpp] [--binary OUT.bin]

With no output option the source is only checked.

Source format (UTF-8 text, one file per package)
-------------------------------------------------
Every line is read with its leading blanks (spaces, tabs) ignored, and is one of:

  (empty)                 ignored
  // text                 comment
  # text                  comment ('#' followed by a blank or the line end)
  #package Prefix         C identifier naming the generated symbols (required)
  #language en-US         the package's language (optional, default en-US)
  @NAME [=N] [page]       starts string NAME; ids count from 1 in file order
  "text"                  one content line of the current string

Directives come before the first string. Each string has one or more content
lines, each written between double quotes; the lines are joined with nothing
between them, so the physical line breaks of the source are not part of the
text and only escapes produce CR or LF. Whatever lies between the quotes is
taken exactly, leading and trailing blanks included. Escapes:

  \r  CR    \n  LF    \t  TAB    \\  backslash    \"  double quote

Any other backslash sequence is an error, as are raw control characters and
characters above U+FFFF (a string package holds UCS-2). Colour markers (%E %N
%H %B %V) and printf conversions are ordinary text. "" is an empty line.

Options after @NAME:
  page   help-page string: every content line is followed by CR LF.
  =N     the string's id must be N (a check for texts that others refer to by
         number; ids stay gap-free either way).

Example:
  #package Level2
  #language en-US
  @STR_LANGUAGE_NAME
  "english"
  @STR_GEN_TOO_MANY
  "%EError. %NToo many arguments.\r\n"
  @STR_HELP_LS page
  ".TH ls 0 \"Lists a directory.\""
  ".SH NAME"

Output
------
The package: EFI_HII_STRING_PACKAGE_HDR (type 0x04, the language, LanguageName
1: string 1 is the language's display name), one SIBT_STRING_UCS2 block per
string in id order, then SIBT_END. It is stored behind a little-endian UINT32
holding the package's size plus 4, the form HiiPackageListRegister takes.

  --header  ids as constants in namespace <Prefix>Strings (brought into scope
            by a using-directive), <Prefix>StringCount, and the declaration
            of <Prefix>StringPackageData.
  --source  the definition of <Prefix>StringPackageData (prefix + package).
  --binary  the same bytes as a file.

Errors are reported as FILE:LINE: message, with exit status 1.
"""

import argparse
import os
import re
import sys

SIBT_STRING_UCS2 = 0x14
SIBT_END = 0x00
EFI_HII_PACKAGE_STRINGS = 0x04
MAX_PACKAGE_LENGTH = 0xFFFFFF  # the header's Length field has 24 bits
MAX_STRING_ID = 0xFFFF

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
LANGUAGE = re.compile(r"[A-Za-z0-9-]+\Z")
ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\", '"': '"'}


class SourceError(Exception):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}")


class Entry:
    def __init__(self, name, line, page):
        self.name = name
        self.line = line
        self.page = page
        self.parts = []

    def text(self):
        end = "\r\n" if self.page else ""
        return "".join(part + end for part in self.parts)


class Package:
    def __init__(self):
        self.prefix = None
        self.language = None
        self.entries = []


def parse_quoted(path, number, line):
    """Text of one content line: the part between its quotes, unescaped."""
    out = []
    i = 1
    while True:
        if i >= len(line):
            raise SourceError(path, number, "missing closing '\"'")
        ch = line[i]
        if ch == '"':
            break
        if ch == "\\":
            if i + 1 >= len(line):
                raise SourceError(path, number, "'\\' at end of line")
            esc = line[i + 1]
            if esc not in ESCAPES:
                raise SourceError(path, number, f"bad escape '\\{esc}'")
            out.append(ESCAPES[esc])
            i += 2
            continue
        code = ord(ch)
        if code < 0x20 or code == 0x7F:
            raise SourceError(path, number,
                              f"raw control character U+{code:04X} in text; use an escape")
        if code > 0xFFFF:
            raise SourceError(path, number,
                              f"character U+{code:04X} does not fit in UCS-2")
        out.append(ch)
        i += 1
    rest = line[i + 1:].strip(" \t")
    if rest:
        raise SourceError(path, number, f"text after closing quote: '{rest}'")
    return "".join(out)


def parse_entry_line(path, number, line, package):
    words = line[1:].split()
    if not words or not IDENT.match(words[0]):
        raise SourceError(path, number, "expected a C identifier after '@'")
    name = words[0]
    page = False
    expected_id = None
    for word in words[1:]:
        if word == "page" and not page:
            page = True
        elif word.startswith("=") and word[1:].isdigit() and expected_id is None:
            expected_id = int(word[1:])
        else:
            raise SourceError(path, number, f"unknown option '{word}' for {name}")
    for earlier in package.entries:
        if earlier.name == name:
            raise SourceError(path, number,
                              f"duplicate id {name} (first defined at line {earlier.line})")
    string_id = len(package.entries) + 1
    if string_id > MAX_STRING_ID:
        raise SourceError(path, number, "too many strings")
    if expected_id is not None and expected_id != string_id:
        raise SourceError(path, number,
                          f"{name} is string {string_id}, not {expected_id}")
    return Entry(name, number, page)


def parse_directive(path, number, line, package):
    words = line[1:].split()
    keyword = words[0]
    if keyword not in ("package", "language"):
        raise SourceError(path, number, f"unknown directive '#{keyword}'")
    if package.entries:
        raise SourceError(path, number, f"'#{keyword}' after the first string")
    if len(words) != 2:
        raise SourceError(path, number, f"'#{keyword}' takes one value")
    value = words[1]
    if keyword == "package":
        if package.prefix is not None:
            raise SourceError(path, number, "second '#package'")
        if not IDENT.match(value):
            raise SourceError(path, number, f"'{value}' is not a C identifier")
        package.prefix = value
    else:
        if package.language is not None:
            raise SourceError(path, number, "second '#language'")
        if not LANGUAGE.match(value):
            raise SourceError(path, number, f"bad language '{value}'")
        package.language = value


def parse(path, data):
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    package = Package()
    current = None
    lines = data.split(b"\n")
    for number, raw in enumerate(lines, start=1):
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError as error:
            raise SourceError(path, number, f"not UTF-8 ({error.reason})") from None
        if line.endswith("\r"):
            line = line[:-1]
        line = line.lstrip(" \t")
        if not line or line.startswith("//"):
            continue
        if line.startswith("#"):
            if len(line) == 1 or line[1] in " \t":
                continue
            parse_directive(path, number, line, package)
        elif line.startswith("@"):
            if current is not None and not current.parts:
                raise SourceError(path, current.line, f"{current.name} has no text")
            current = parse_entry_line(path, number, line, package)
            package.entries.append(current)
        elif line.startswith('"'):
            if current is None:
                raise SourceError(path, number, "text before the first '@' line")
            current.parts.append(parse_quoted(path, number, line))
        else:
            raise SourceError(path, number,
                              "expected a quoted text line, '@NAME', a directive or a comment")
    end = len(lines)
    if current is not None and not current.parts:
        raise SourceError(path, current.line, f"{current.name} has no text")
    if package.prefix is None:
        raise SourceError(path, 1, "missing '#package'")
    if not package.entries:
        raise SourceError(path, end, "no strings (string 1 is the language name)")
    if package.language is None:
        package.language = "en-US"
    return package


def u16(value):
    return value.to_bytes(2, "little")


def u32(value):
    return value.to_bytes(4, "little")


def build(path, package):
    """The length prefix followed by the string package."""
    language = package.language.encode("ascii") + b"\0"
    header_size = 4 + 4 + 4 + 32 + 2 + len(language)
    blocks = bytearray()
    for entry in package.entries:
        blocks.append(SIBT_STRING_UCS2)
        blocks += entry.text().encode("utf-16-le") + b"\0\0"
    blocks.append(SIBT_END)
    length = header_size + len(blocks)
    if length > MAX_PACKAGE_LENGTH:
        raise SourceError(path, 1, f"package of {length} bytes exceeds the 24-bit length")
    body = bytearray()
    body += u32(length | (EFI_HII_PACKAGE_STRINGS << 24))
    body += u32(header_size)        # HdrSize
    body += u32(header_size)        # StringInfoOffset
    body += bytes(32)               # LanguageWindow
    body += u16(1)                  # LanguageName: string 1
    body += language
    body += blocks
    return u32(length + 4) + bytes(body)


def header_text(source_name, package):
    prefix = package.prefix
    out = [f"// Generated by tools/strpkg.py from {source_name}; do not edit.",
           "#pragma once",
           '#include "uefi/base.h"',
           "",
           "// Ids live in a namespace of their own so that packages sharing an id",
           "// name never clash across translation units; qualify when two meet.",
           f"namespace {prefix}Strings {{"]
    for string_id, entry in enumerate(package.entries, start=1):
        out.append(f"inline constexpr UINT16 {entry.name} = {string_id};")
    out += ["}",
            f"using namespace {prefix}Strings;",
            "",
            f"inline constexpr UINT16 {prefix}StringCount = {len(package.entries)};",
            "",
            "// UINT32 size of the package plus 4, then the HII string package.",
            f"extern const UINT8 {prefix}StringPackageData[];",
            ""]
    return "\n".join(out)


def source_text(source_name, header_name, package, data):
    out = [f"// Generated by tools/strpkg.py from {source_name}; do not edit.",
           f'#include "{header_name}"',
           "",
           f"const UINT8 {package.prefix}StringPackageData[] = {{"]
    for offset in range(0, len(data), 16):
        chunk = data[offset:offset + 16]
        out.append("  " + " ".join(f"0x{b:02X}," for b in chunk))
    out += ["};", ""]
    return "\n".join(out)


def write_file(path, content):
    # Written beside the target and renamed, so a failed run leaves no torn file.
    temp = path + ".tmp"
    mode = "wb" if isinstance(content, bytes) else "w"
    with open(temp, mode, **({} if mode == "wb" else {"encoding": "utf-8", "newline": "\n"})) as f:
        f.write(content)
    os.replace(temp, path)


def main(argv):
    parser = argparse.ArgumentParser(description="Build an HII string package.")
    parser.add_argument("source", help="strings/<name>.txt")
    parser.add_argument("--header", help="generated header with the ids")
    parser.add_argument("--source", dest="cpp", help="generated C++ file with the data")
    parser.add_argument("--binary", help="file receiving the prefixed package bytes")
    args = parser.parse_args(argv)

    try:
        with open(args.source, "rb") as f:
            data = f.read()
    except OSError as error:
        print(f"{args.source}: {error.strerror}", file=sys.stderr)
        return 1
    try:
        package = parse(args.source, data)
        blob = build(args.source, package)
    except SourceError as error:
        print(error, file=sys.stderr)
        return 1

    source_name = os.path.basename(args.source)
    try:
        if args.header:
            write_file(args.header, header_text(source_name, package))
        if args.cpp:
            header_name = os.path.basename(args.header) if args.header else \
                os.path.splitext(os.path.basename(args.cpp))[0] + ".h"
            write_file(args.cpp, source_text(source_name, header_name, package, blob))
        if args.binary:
            write_file(args.binary, blob)
    except OSError as error:
        print(f"{error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
