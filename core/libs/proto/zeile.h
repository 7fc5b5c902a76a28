/* One text line of the protocols (at most 80 bytes on the wire). */
#ifndef QX_PROTO_ZEILE_H
#define QX_PROTO_ZEILE_H

#include "base_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room for the longest line a zeile can carry, with its terminator. */
#define ZEILE_MAX 80

/* Points the line at buf and copies the text into it, cut to 79 characters
 * so that the text and its terminator always fit; a line that would not fit
 * is shortened rather than refused by the encoder and lost.  buf needs
 * ZEILE_MAX bytes.  A null text gives an empty line. */
void zeile_from_text(zeile* line, char* buf, const char* text);

#ifdef __cplusplus
}
#endif

#endif
