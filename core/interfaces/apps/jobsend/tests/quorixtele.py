#!/usr/bin/python3
# A phone-number picker for the tests.  It notes the title and display it
# was started with (one line "QUORIX_INFO|DISPLAY" in $PICKER_SEEN), then
# prints the lines of the file $PICKER_ANSWER as the chosen entry.  Without
# that file nobody chose anything: it prints nothing and exits 1.
import os
import sys

with open(os.environ["PICKER_SEEN"], "a") as seen:
    seen.write("%s|%s\n" % (os.environ.get("QUORIX_INFO", ""), os.environ.get("DISPLAY", "")))
answer = os.environ.get("PICKER_ANSWER", "")
if not answer or not os.path.isfile(answer):
    sys.exit(1)
with open(answer) as f:
    sys.stdout.write(f.read())
