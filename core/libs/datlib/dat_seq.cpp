/*
 * Wraps the C stream functions for sequential files and converts between zero-terminated texts and
 * blank-padded 8-character identifiers. A stream from OPENSeq goes through the read or write calls
 * and ends in CLOSESeq, which accepts the null of a failed open; the other calls need an open
 * stream. Reads show the end of the file by a short count, a shorter text or EOF, and ENDofFILE
 * turns true after a read has met the end, not before.
 */
#include "datlib/dat_seq.h"

#include "datlib/dat_env.h"
#include "datlib/dat_str.h"
#include "datlib/dat_sys.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

SeqFile OPENSeq(const char* name, const char* mode) {
    const char* how = nullptr;
    if (strcmp(mode, "r") == 0)
        how = "rb";
    else if (strcmp(mode, "w") == 0)
        how = "wb";
    else if (strcmp(mode, "a") == 0)
        how = "ab";
    if (how == nullptr) return nullptr;
    char path[251];
    snprintf(path, sizeof path, "%s", name);
    FILE* f = fopen(path, how);
    if (f == nullptr) return nullptr;
    struct stat st;
    // fopen can succeed on a directory opened for reading, so the kind of object is checked on the
    // open stream. With mode w a regular file has already been emptied by then.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return nullptr;
    }
    return f;
}

void CLOSESeq(SeqFile file) {
    if (file != nullptr) fclose(file);
}

void ERASESeq(const char* name) {
    unlink(name);
}

int READChar(SeqFile file) {
    return getc(file);
}

int READCard8(SeqFile file) {
    return getc(file);
}

int READInt32(SeqFile file) {
    unsigned char b[4] = {0, 0, 0, 0};
    size_t got = fread(b, 1, 4, file);
    (void)got;
    // The lowest byte comes first: 01 02 00 00 gives 1 + 2 * 256 = 513. Bytes missing at the end
    // of the file count as zero, so a short read is not reported.
    uint32_t v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    return static_cast<int32_t>(v);
}

void READStr(SeqFile file, char* out, int n) {
    int i = 0;
    while (i < n) {
        int c = getc(file);
        // A line end inside the field does not count: the next character
        // takes its place.
        if (c == '\n') c = getc(file);
        if (c == EOF) break;
        out[i++] = static_cast<char>(c);
    }
    out[i] = '\0';
}

int READNamedid(SeqFile file, char* out) {
    return static_cast<int>(fread(out, 1, NAMEDID_LEN, file));
}

int READSlice(SeqFile file, char* out, int n) {
    if (n <= 0) return 0;
    return static_cast<int>(fread(out, 1, static_cast<size_t>(n), file));
}

int SEQReadStr(SeqFile file, char* out, int n) {
    int got = n > 0 ? static_cast<int>(fread(out, 1, static_cast<size_t>(n), file)) : 0;
    // out needs n + 1 bytes, since the zero goes behind the last character read.
    out[got] = '\0';
    return got;
}

int SEQReadBuff(SeqFile file, void* out, int n) {
    if (n <= 0) return 0;
    size_t got = fread(out, 1, static_cast<size_t>(n), file);
    if (ferror(file)) return 0;
    return static_cast<int>(got);
}

void skipeoln_(SeqFile file) {
    (void)getc(file);
}

int ENDofFILE(SeqFile file) {
    return feof(file) ? 1 : 0;
}

void WRITEChar(char c, SeqFile file) {
    putc(c, file);
}

void WRITEStr(SeqFile file, const char* text) {
    fputs(text, file);
}

void WRITEEoln(SeqFile file) {
    putc('\n', file);
}

void fwriteln_(SeqFile file, const char* data, int n) {
    if (n > 0) fwrite(data, 1, static_cast<size_t>(n), file);
    putc('\n', file);
}

void SEQWriteStr(SeqFile file, const char* data, int n) {
    if (n > 0) fwrite(data, 1, static_cast<size_t>(n), file);
}

void SEQWriteBuff(SeqFile file, const void* data, int n) {
    if (n > 0) fwrite(data, 1, static_cast<size_t>(n), file);
}

long SEQFileSize(SeqFile file) {
    // Buffered output is written out first, or fstat would miss it.
    fflush(file);
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return 0;
    return static_cast<long>(st.st_size);
}

void SEQSeek(SeqFile file, long offset) {
    fseek(file, offset, SEEK_SET);
}

void* SEQCreateBuff(long size) {
    return AllocMem(size);
}

void SEQDestroyBuff(void* buffer, long) {
    free(buffer);
}

void NamedId2Str(char* out, const char* id) {
    int n = 0;
    while (n < NAMEDID_LEN && id[n] != '\0')
        ++n;
    memmove(out, id, n);
    out[n] = '\0';
}

void Str2NamedId(const char* text, char* out) {
    // Built in a local copy first, so that text and out may be the same buffer.
    char id[NAMEDID_LEN + 1];
    int n = 0;
    while (n < NAMEDID_LEN && text[n] != '\0') {
        id[n] = text[n];
        ++n;
    }
    while (n < NAMEDID_LEN)
        id[n++] = ' ';
    id[NAMEDID_LEN] = '\0';
    memcpy(out, id, sizeof id);
}

void CleanStr(char* out, const char* text, int n) {
    char copy[LIBSTR_SIZE];
    snprintf(copy, sizeof copy, "%s", text);
    if (n < 1) {
        out[0] = '\0';
        return;
    }
    // n counts the terminating zero: with n = 6, the text AB fills out as AB, three blanks and the
    // zero. A longer text is cut to n - 1 characters.
    if (n - 1 > LIBSTR_MAX) n = LIBSTR_MAX + 1;
    memset(out, ' ', n - 1);
    size_t len = strlen(copy);
    if (len > static_cast<size_t>(n - 1)) len = n - 1;
    memcpy(out, copy, len);
    out[n - 1] = '\0';
}

int AddrStrLen(const char* text) {
    return __strlen__(text);
}

void* FilePToA(void* p) {
    return p;
}

void* FileBuffToA(void* p) {
    return p;
}
