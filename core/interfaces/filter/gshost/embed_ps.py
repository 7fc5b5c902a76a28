#!/usr/bin/env python3
"""Turns a PostScript file into a C++ source that holds it as one string."""
import sys

src, dst, name = sys.argv[1:4]
text = open(src, encoding="latin-1").read()
with open(dst, "w", encoding="latin-1") as out:
    out.write("// Made from %s at build time.\n" % src.rsplit("/", 1)[-1])
    out.write("extern const char %s[];\n" % name)
    out.write('const char %s[] = R"QXPS(%s)QXPS";\n' % (name, text))
