#!/usr/bin/env python3
"""Expected wire bytes of alpha and omega records, written without the
generated code: a small XDR encoder over struct and the records' field
lists as the protocol gives them.  Prints the hex of one named case.

Field values come from the field's name and a salt, the same rule the C++
test uses to fill its records, so that both sides agree on the values but
not on the order or the widths: those come from here alone.
"""
import struct
import sys


def fnv(text):
    h = 0x811C9DC5
    for b in text.encode():
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def signed32(v):
    return v - (1 << 32) if v & 0x80000000 else v


def value_int(salt, name):
    return signed32(fnv(salt + "." + name))


def value_short(salt, name):
    v = fnv(salt + "." + name) & 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def value_bool(salt, name):
    return fnv(salt + "." + name) & 1


def value_text(salt, name, n):
    """At most n characters: the name with a byte above 0x7F behind it."""
    return (name.encode() + b"\xe4")[:n]


# Primitive encoders.
def p_int(v):
    return struct.pack(">i", v)


def p_bool(v):
    return p_int(1 if v else 0)


def p_chars(text, n):
    """A fixed character field of n characters: n + 1 units, sign-extended."""
    arr = text + bytes(n + 1 - len(text))
    return b"".join(p_int(b - 256 if b >= 128 else b) for b in arr)


def p_opaque_fixed(data, n):
    data = data + bytes(n - len(data))
    return data + bytes((4 - n % 4) % 4)


# Record field lists in wire order: (name, type).  Types: "long" and "int"
# (one int), "short", "bool", ("str", N), ("long[]", n), ("rec", fields).
STR10, STR20, STR30, STR35, STR80 = ("str", 10), ("str", 20), ("str", 30), ("str", 35), ("str", 80)

A_S_REC = [
    ("faxid", "long"), ("userid", STR10), ("prio", "short"), ("status", "long"),
    ("seiten", "short"), ("comment", STR30), ("crezeit", "long"), ("sollzeit", "long"),
    ("nachtkz", "bool"), ("istzeit", "long"), ("dauer", "short"), ("seitenok", "short"),
    ("nextzeit", "long"), ("errstat", "short"), ("sollrepc", "short"), ("istrepc", "short"),
    ("empftsi", STR20), ("empfnr", STR30), ("nettype", "short"), ("res", "long"),
]
A_S_REC_V1 = A_S_REC + [
    ("timeout", "long"), ("ready", "bool"), ("charge_unit", STR10), ("charge_value", "long"),
    ("gw_type", STR10), ("mailaddr", STR80), ("lineid_xmt", STR10), ("error_string", STR80),
    ("alphaid_src", STR35), ("userid_src", STR10), ("costunit_src", STR10),
    ("alphaid_xmt", STR35), ("costunit_xmt", STR10),
]
A_E_REC_V1 = [
    ("faxid", "long"), ("userid", STR10), ("status", "long"), ("errstat", "short"),
    ("seiten", "short"), ("comment", STR30), ("absender", STR20), ("empfzeit", "long"),
    ("dauer", "short"), ("lineid", STR20), ("abscomm", STR30),
]
A_USER_REC = [
    ("userid", STR10), ("printid", STR10), ("lineid", STR10), ("defres", "short"),
    ("hinterg", ("long[]", 10)), ("prio", "short"), ("actions", "long"), ("allow", "long"),
    ("deny", "long"), ("privdeny", "long"), ("password", STR20), ("mailadr", STR80),
    ("voicenst", STR20),
]
O_FAXL_HEAD = [
    ("lineid", STR10), ("thetaid", STR35), ("alphaid", STR35), ("typid", STR10),
    ("linenr", "short"), ("boxid", STR10), ("localtsi", STR20), ("postconf", "long"),
    ("external_prefix", STR30), ("internal_prefix", STR30), ("hwallow", "long"),
    ("comment", STR30), ("device", STR30), ("headline", STR80), ("mindigits", "short"),
    ("maxdigits", "short"), ("delay", "short"), ("skipdigits", "short"),
]
O_FAXL_TAIL = [
    ("chargefactor", "long"), ("chargeunit", STR10), ("addinfo", STR80),
    ("scan_reserveh", STR35), ("scan_reserveu", STR10), ("scan_timeout", "short"),
    ("scan_pagewait", "short"), ("scan_res", "long"), ("callingparty", STR20),
    ("callingsubaddr", STR20), ("calledparty", STR20), ("calledsubaddr", STR20),
    ("voice_max_recording_time", "long"), ("voice_silence_timeout", "long"),
]
O_FAXL_V0 = O_FAXL_HEAD + [("rcv_prefix", STR10)] + O_FAXL_TAIL
O_FAXL_V1 = O_FAXL_HEAD + [("rcv_prefix", STR20)] + O_FAXL_TAIL + [("csi_prefix", STR20)]
A_SENDJOB_V0 = [
    ("s", ("rec", A_S_REC)), ("alphaid", STR35), ("tsi", STR30), ("headline", STR80),
    ("cpi", STR20), ("pincode", STR30),
]


def encode(fields, salt):
    out = b""
    for name, typ in fields:
        if typ in ("long", "int"):
            out += p_int(value_int(salt, name))
        elif typ == "short":
            out += p_int(value_short(salt, name))
        elif typ == "bool":
            out += p_bool(value_bool(salt, name))
        elif typ[0] == "str":
            out += p_chars(value_text(salt, name, typ[1]), typ[1])
        elif typ[0] == "long[]":
            out += b"".join(p_int(value_int(salt, "%s%d" % (name, i))) for i in range(typ[1]))
        elif typ[0] == "rec":
            out += encode(typ[1], salt)
        else:
            raise ValueError(typ)
    return out


def link_first(nodes):
    """A link-first list reached through an optional field: every flag,
    then the nodes' data from the last to the first."""
    flags = b"".join(p_int(1) for _ in nodes) + p_int(0)
    return flags + b"".join(reversed(nodes))


def data_first(nodes):
    return b"".join(p_int(1) + n for n in nodes) + p_int(0)


def text_line(text):
    return p_opaque_fixed(text, 101)


SALTS = ["n1", "n2", "n3"]

CASES = {
    # str10 "abc", a byte 0xE4 behind it, and bytes after the terminator.
    "str10_abc": lambda: p_chars(b"abc", 10),
    "str10_e4": lambda: p_chars(b"ab\xe4\x00\xffz", 10),
    # a_get_kzg_o: first, end, then the lines.
    "kzg_empty": lambda: p_int(7) + p_int(9) + p_int(0),
    "kzg_one": lambda: p_int(7) + p_int(9) + link_first([text_line(b"line A")]),
    "kzg_three": lambda: p_int(7) + p_int(9)
    + link_first([text_line(b"line A"), text_line(b"line B"), text_line(b"line C")]),
    # a_get_s_o: count, then the data-first list of send jobs.
    "get_s_o_3": lambda: p_int(3) + data_first([encode(A_S_REC, s) for s in SALTS]),
    "a_s_rec_new_v1": lambda: p_int(1) + encode(A_S_REC_V1, "n1"),
    "a_s_rec_new_v0": lambda: p_int(0) + encode(A_S_REC, "n1"),
    # a_get_e_rec_new_ll_o: retcode, count, the list of a_e_rec_new (version 1).
    "e_rec_new_ll_3": lambda: p_int(-2) + p_int(3)
    + link_first([p_int(1) + encode(A_E_REC_V1, s) for s in SALTS]),
    "o_faxl_new_v0": lambda: p_int(0) + encode(O_FAXL_V0, "n1"),
    "o_faxl_new_v1": lambda: p_int(1) + encode(O_FAXL_V1, "n1"),
    "a_user_rec": lambda: encode(A_USER_REC, "n1"),
    # a_get_sendjob_ll_o: list of a_sendjob (v0 job, v1 command), count, retcode.
    "sendjob_ll_o": lambda: link_first([
        p_int(0) + encode(A_SENDJOB_V0, "n1"),
        p_int(1) + p_chars(b"MWI ON 4711", 80),
    ]) + p_int(2) + p_int(0),
    # o_make_verteiler_o: two servers with two and no users, then ok.
    "verteiler": lambda: link_first([
        p_chars(b"alpha1", 35) + link_first([p_chars(b"anna", 10), p_chars(b"bert", 10)]),
        p_chars(b"alpha2", 35) + p_int(0),
    ]) + p_bool(1),
    # permsettype: 3 bytes and one byte of padding.
    "perms": lambda: p_opaque_fixed(b"\x3f\x05\x01", 3),
    # zeile of 80 bytes: length and the bytes.
    "zeile80": lambda: p_int(80) + bytes(range(0x20, 0x70)),
}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        sys.exit("usage: xdr_expect.py " + "|".join(CASES))
    print(CASES[sys.argv[1]]().hex())
