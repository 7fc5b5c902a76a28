# Rewrites rpcgen client stubs so that every call goes through the per-handle
# lock of the RPC client layer.
file(READ ${IN} text)
string(REPLACE "clnt_call (clnt," "LOCKED_CLNT_CALL (clnt," text "${text}")
file(WRITE ${OUT} "${text}")
file(REMOVE ${IN})
