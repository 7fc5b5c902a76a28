#!/usr/bin/env python3
"""Writes the procedure table of the alpha dispatcher from alpha.x.

Usage: proctab.py <alpha.x> <output.inc>

Each procedure line of the program block ("RESULT NAME(ARGUMENT) = NUMBER;")
becomes one entry: number, stub name, argument routine and size, result
routine.  The table therefore always follows the protocol description.
"""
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
    src, out = sys.argv[1], sys.argv[2]
    text = open(src, encoding="latin-1").read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    block = re.search(r"program\s+ALPHA_PROGRAM\s*\{(.*)\}\s*=\s*\d+\s*;", text, re.S)
    if not block:
        sys.exit("proctab.py: no ALPHA_PROGRAM in " + src)
    proc = re.compile(r"(\w+)\s+(\w+)\s*\(\s*(\w+)\s*\)\s*=\s*(\d+)\s*;")
    lines = ["// Generated from alpha.x by proctab.py; do not edit."]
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
    import os
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
