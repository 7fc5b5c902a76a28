// Print preview: while it is on, the printer bytes go into DRUCK.TMP and a
// screen image of the printed lines into VIDEO.TMP (records of 253 bytes:
// 250 bytes of text with the bold marks 1 and 2, a flag byte "X" for a line
// with bold print, CR, LF).  At the end of the list a viewer shows the
// image and prints the collected bytes on F4.
#pragma once

constexpr int VIDEO_REC = 253;
constexpr int VIDEO_TEXT = 250;

extern int LprVideo; // the preview is on
extern int video_dru, video_dat;
extern char* video_buf;
extern int video_len, video_bak, video_fettein, video_fettaus, video_max, video_err;

int video_auswahl();
void video_opendat();
void video_writedat(const char* text);
void video_writedruck(const char* bytes, int count);
void video_fett(int on);
void video_newline();
void video_position(const char* text);
void video_closedat(const char* title);
void video_show(const char* title);

// The viewer's page moves: the top line after "*" and "/".
long video_next_page(long top, int paper);
long video_prev_page(long top, int paper);
