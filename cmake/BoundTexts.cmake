# Rewrites rpcgen's XDR routines so that every fixed character field is
# coded by qx_xdr_text, which ends a field that arrives without terminator
# (unless KEEP), and no unbounded length is believed beyond qx_xdr_max_bytes.
file(READ ${IN} text)
if(NOT KEEP)
string(REGEX REPLACE
  "xdr_vector \\(xdrs, \\(char \\*\\)([^,]+), ([0-9]+),[ \t\r\n]+sizeof \\(char\\), \\(xdrproc_t\\) xdr_char\\)"
  "qx_xdr_text (xdrs, (char *)\\1, \\2)" text "${text}")
endif()
# Variable-length data is bounded by what one request or answer may hold,
# so that a few bytes claiming gigabytes allocate nothing.
# A field with a bound of its own keeps it where it is the smaller.
string(REGEX REPLACE "(xdr_(bytes|string) \\([^;]*), ~0\\)" "\\1, qx_xdr_max_bytes)" text "${text}")
string(REGEX REPLACE "(xdr_(bytes|string) \\([^;]*), ([A-Za-z_][A-Za-z0-9_]*|[0-9]+)\\)"
  "\\1, qx_xdr_bound (\\3))" text "${text}")
string(REGEX REPLACE "(xdr_array \\([^;]*), ~0," "\\1, qx_xdr_max_bytes / 4," text "${text}")
file(WRITE ${OUT} "${text}")
file(REMOVE ${IN})
