#!/usr/bin/env python3
"""Writes the procedure table of a server's dispatcher from its .x file.

Usage: proctab.py <prog.x> <PROGRAM_NAME> <output.inc>

Each procedure line of the program block ("RESULT NAME(ARGUMENT) = NUMBER;")
becomes one entry: number, stub name, argument routine and size, result
routine.  The table therefore always follows the protocol description.
"""
import os
import re
import sys

PRIMITIVE = {
    "void": ("xdr_empty", "0"),
    "int": ("xdr_int", "sizeof(int)"),
    "bool": ("xdr_bool", "sizeof(bool_t)"),
    "short": ("xdr_short", "sizeof(short)"),
}


def routine(typename):
    if typename in PRIMITIVE:
        return PRIMITIVE[typename]
    return ("xdr_" + typename, "sizeof(%s)" % typename)


def main():
    src, program, out = sys.argv[1], sys.argv[2], sys.argv[3]
    text = open(src, encoding="latin-1").read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    block = re.search(r"program\s+" + program + r"\s*\{(.*)\}\s*=\s*\d+\s*;", text, re.S)
    if not block:
        sys.exit("proctab.py: no %s in %s" % (program, src))
    proc = re.compile(r"(\w+)\s+(\w+)\s*\(\s*(\w+)\s*\)\s*=\s*(\d+)\s*;")
    lines = ["// Generated from %s by proctab.py; do not edit." % os.path.basename(src)]
    count = 0
    for res, name, arg, number in proc.findall(block.group(1)):
        arg_routine, arg_size = routine(arg)
        res_routine, _ = routine(res)
        lines.append(
            '{%s, "%s_1", reinterpret_cast<xdrproc_t>(%s), %s, reinterpret_cast<xdrproc_t>(%s)},'
            % (number, name.lower(), arg_routine, arg_size, res_routine))
        count += 1
    if count == 0:
        sys.exit("proctab.py: no procedures in " + src)
    with open(out + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
