#!/usr/bin/env python3
"""No German in the texts that users see: the messages, usage texts,
screens and lists of the data and screen library, the command-line tools,
page2laser and the text tools, and the shipped English texts and help.

What is read:
  - every C or C++ string literal of the sources below SOURCE_DIRS (unit
    tests, benchmarks, comments and raw description texts left out); a
    literal that is one upper-case name ("LISTE", "DRUCK.BIN") names a
    field, file or record of the data library and is no text;
  - the texts (after the key) of the English text-database sources;
  - the help sources.
A text fails with its file and line when it holds a word of WORDS (whole
words, any case), a German letter (UTF-8, or a Latin-1 escape in a
literal), or a word spelt with the 7-bit German letters ("w{hlen",
"L[UFT").  KEPT lists the texts that stay German on purpose, each with
its reason.

  german_words.py <source root>
"""
import os
import re
import sys

SOURCE_DIRS = ("core/libs/datlib", "core/interfaces/filter/page2laser", "core/interfaces/cmdlines",
               "core/runtime")
SOURCE_ENDINGS = (".cpp", ".h", ".def", ".in")
SKIPPED_DIRS = {"tests", "bench"}
TEXT_SOURCES = "core/runtime/textdb"  # *.txt beside english.txt; german/ is the German
HELP_SOURCES = "core/runtime/help"

# Words of the older German texts, and of German texts in general.
WORDS = """
nicht kein keine keinen fuer ueber und oder bitte wird werden wurde ist sind mit beim bei von
nach auf sonst alle wie der das den dem ohne noch neue neuer zu
fehler datum uhrzeit zeit ausgabe abbruch abbrechen fortsetzen seite datei dateien drucker druck
ausdruck bildschirm benutzer liste eingelesen setzen rucksetzen helligkeit meldungen komprimiere
komprimieren satz tasten eingabefelder begriff steuerung voll laufwerk erstellen erzeugt
mischmasch numerisch vorangestellt papierausgabe rasterbilder bilder filenamen faxbreite faxhoehe
seitengroesse anzeigen ende programm reservierung zeile eintrag empfang sendung kommentar anzahl
moeglich lesen schreiben loeschen senden empfangen falsch falscher korrekt gefunden gesetzt
blockweise dez ja nein
sonntag montag dienstag mittwoch donnerstag freitag samstag
januar februar maerz mai juni juli oktober dezember
""".split()
WORD = re.compile(r"(?<![A-Za-z0-9_%])(" + "|".join(WORDS) + r")(?![A-Za-z0-9_])", re.I)
# German letters: UTF-8, the Latin-1 escapes of a literal, and the 7-bit
# forms ({ | } ~ for the small letters, [ \ ] for the capitals) inside a word.
LETTER = re.compile(r"[äöüÄÖÜß]|\\x(?:c3|e4|f6|fc|c4|d6|dc|df)(?![0-9a-fA-F])"
                    r"|[A-Za-z][{|}~][a-z]{2,}|[A-Za-z]{2,}[{|}~][a-z]"
                    r"|[A-Z][\[\]\\][A-Z]{2,}")
NAME = re.compile(r"^\s*[A-Z][A-Z0-9_.$]*\s*$")

# (file, a part of the text, why it stays German)
KEPT = [
    ("core/libs/datlib/dat_err.cpp", "PROGRAMM =", "a line key of the run log pstatus.tmp"),
    ("core/libs/datlib/dat_err.cpp", "DATUM    =", "a line key of the run log pstatus.tmp"),
    ("core/libs/datlib/dat_err.cpp", "UHRZEIT  =", "a line key of the run log pstatus.tmp"),
    ("core/libs/datlib/dat_err.cpp", "FEHLER   =", "a line key of the run log pstatus.tmp"),
    ("core/interfaces/cmdlines/o_ctl_spec/main.cpp", "Xylophonmusik",
     "o_get_woso's German test line for the terminal's character set"),
    ("core/interfaces/cmdlines/o_ctl_spec/main.cpp", "Falsches \\xc3",
     "o_get_woso's German test line for the terminal's character set"),
    ("core/libs/datlib/screen/tools/scrdemo.cpp", "Gr\\xfc\\xdf",
     "the screen demonstration's sample of 8-bit letters"),
]


def literals(text):
    """(line, content) of the string literals of a C or C++ source."""
    out = []
    i, line, n = 0, 1, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c == "R" and text.startswith('R"', i) and not (text[i - 1:i].isalnum() or
                                                             text[i - 1:i] == "_"):
            # A raw text: record descriptions, which hold names only.
            delim = text[i + 2:text.find("(", i)]
            end = text.find(")" + delim + '"', i)
            end = n if end < 0 else end + len(delim) + 2
            line += text.count("\n", i, end)
            i = end
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'" and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"' and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append((line, text[i + 1:j]))
            i = j + 1
        else:
            i += 1
    return out


def source_texts(root):
    for top in SOURCE_DIRS:
        for d, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(x for x in dirs if x not in SKIPPED_DIRS)
            for f in sorted(files):
                if not f.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(d, f)
                with open(path, encoding="utf-8", errors="replace") as fh:
                    for line, text in literals(fh.read()):
                        if not NAME.match(text):
                            yield path, line, text


def resource_texts(root):
    base = os.path.join(root, TEXT_SOURCES)
    for f in sorted(os.listdir(base)):
        if not f.endswith(".txt"):
            continue
        path = os.path.join(base, f)
        with open(path, encoding="utf-8", errors="replace") as fh:
            for line, row in enumerate(fh, 1):
                if row.lstrip().startswith(";") or ":" not in row:
                    continue
                yield path, line, row.split(":", 1)[1].strip()
    base = os.path.join(root, HELP_SOURCES)
    for f in sorted(os.listdir(base)):
        if not f.endswith(".help"):
            continue
        path = os.path.join(base, f)
        with open(path, encoding="utf-8", errors="replace") as fh:
            for line, row in enumerate(fh, 1):
                yield path, line, row.rstrip("\n")


def kept(rel, text):
    return any(rel == f and part in text for f, part, _ in KEPT)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 35
    root = os.path.abspath(sys.argv[1])
    failures, seen, used = 0, 0, set()
    for path, line, text in list(source_texts(root)) + list(resource_texts(root)):
        seen += 1
        rel = os.path.relpath(path, root)
        hit = WORD.search(text) or LETTER.search(text)
        if not hit:
            continue
        if kept(rel, text):
            used.update(k for k in KEPT if k[0] == rel and k[1] in text)
            continue
        print(f"{rel}:{line}: German \"{hit.group(0)}\" in \"{text}\"")
        failures += 1
    for f, part, why in KEPT:
        if (f, part, why) not in used:
            print(f"{f}: the kept text \"{part}\" ({why}) is gone: take it out of KEPT")
            failures += 1
    print(f"{seen} texts read, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
