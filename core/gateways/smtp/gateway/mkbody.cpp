/*
 * Builds the multipart/mixed body of one document from its pages on alpha. MakeBody reads the page
 * count and page flags, chooses a builder by net type and adds the log if SG_SAP asks for it. Fax
 * pages go through export_page into image files, while text and voice pages come block by block
 * through fetch_page; pages, introductory text and log all become parts in AddBytes. The builders
 * report a page left out or cut short through the shared flag Incomplete, which MakeBody clears
 * first and hands out last, so only one body can be built at a time. On an error the half-built
 * body is released and the caller gets null.
 */
#include "mkbody.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "audio.h"
#include "docfiles.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "pageexport/a_export.h"
#include "proto/alpha.h"
#include "tempfile.h"

namespace {

// Page data comes in blocks of this size: a voice page of some hundred KB
// in a few calls rather than one call per 4 KB.
constexpr int kBlock = 65536;

// Set by the builders when a page was left out of the body or went into it
// only in part: the mail then does not stand for the whole document.
bool Incomplete = false;

// The whole file in one byte array, or null with errno.
GByteArray* read_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    struct stat st {};
    GByteArray* data = nullptr;
    // If fstat fails, data stays null and the caller gets the error as for a failed open.
    if (fstat(fileno(f), &st) == 0) {
        data = g_byte_array_sized_new(static_cast<guint>(st.st_size));
        g_byte_array_set_size(data, static_cast<guint>(st.st_size));
        size_t got = fread(data->data, 1, data->len, f);
        if (ferror(f)) {
            g_byte_array_unref(data);
            data = nullptr;
        } else {
            // The array was sized from fstat; a file that turned out shorter is cut to the bytes
            // really read.
            g_byte_array_set_size(data, static_cast<guint>(got));
        }
    }
    // fclose may change errno, and the caller builds its error code from it.
    int err = errno;
    fclose(f);
    errno = err;
    return data;
}

// Decides both the charset and the transfer encoding of a text part, so the two always agree.
bool is_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// One part from a file: text parts with CR LF line ends, binary parts
// base64; name gives NAME= and, as attachment, FILENAME=.
// The same from bytes the part takes over.
void AddBytes(GMimeMultipart* mp, GByteArray* bytes, const char* name, const char* type,
              const char* subtype, bool attachment) {
    // Takes over the caller's reference to bytes, which must not be used afterwards. Text is
    // rewritten in the same array with CR LF line ends; for binary parts data stays empty and the
    // array goes in as it is.
    bool text = strcmp(type, "text") == 0;
    std::string data;
    if (text) {
        data = CrlfText(std::string(reinterpret_cast<const char*>(bytes->data), bytes->len));
        g_byte_array_set_size(bytes, 0);
        g_byte_array_append(bytes, reinterpret_cast<const guint8*>(data.data()),
                            static_cast<guint>(data.size()));
    }
    // Content-Type and Content-Disposition are made whole and set once:
    // each change of a parameter on the part writes its header anew.
    GMimeContentType* ct =
        g_mime_content_type_new(type, subtype ? subtype : (text ? "plain" : "octet-stream"));
    // Text with any byte from 0x80 up is declared as ISO 8859-1 without being converted, so text
    // handed in here has to be in that charset already.
    if (text) g_mime_content_type_set_parameter(ct, "charset", is_ascii(data) ? "us-ascii" : "iso-8859-1");
    if (name) g_mime_content_type_set_parameter(ct, "name", name);
    auto* part = static_cast<GMimePart*>(g_object_new(GMIME_TYPE_PART, nullptr));
    g_mime_object_set_content_type(GMIME_OBJECT(part), ct);
    g_object_unref(ct);
    // The stream owns the bytes from here.
    GMimeStream* s = g_mime_stream_mem_new_with_byte_array(bytes);
    // The default encoding tells GMime that the stream holds plain bytes; the encoding set on the
    // part below is applied when the message is written.
    GMimeDataWrapper* w = g_mime_data_wrapper_new_with_stream(s, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, w);
    // The part keeps the wrapper and the wrapper keeps the stream, so both local references can
    // go.
    g_object_unref(w);
    g_object_unref(s);
    if (text)
        g_mime_part_set_content_encoding(part, is_ascii(data) ? GMIME_CONTENT_ENCODING_7BIT
                                                              : GMIME_CONTENT_ENCODING_8BIT);
    else
        g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    if (attachment) {
        GMimeContentDisposition* cd = g_mime_content_disposition_new();
        g_mime_content_disposition_set_disposition(cd, "attachment");
        if (name) g_mime_content_disposition_set_parameter(cd, "filename", name);
        g_mime_object_set_content_disposition(GMIME_OBJECT(part), cd);
        g_object_unref(cd);
    }
    g_mime_multipart_add(mp, GMIME_OBJECT(part));
    g_object_unref(part);
}

// Reads the whole file into memory before it returns, so the caller may delete or overwrite the
// file straight away. The exports below depend on that, as they use one file name again and again.
uint32_t AddFile(GMimeMultipart* mp, const std::string& path, const char* name, const char* type,
                 const char* subtype, bool attachment) {
    GByteArray* bytes = read_file(path);
    if (!bytes) {
        uint32_t rc = SysError(errno);
        TRACE(0, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    AddBytes(mp, bytes, name, type, subtype, attachment);
    return 0;
}

// A given text wins over the file. With neither, no part is added and the result is 0, so an unset
// text file in the configuration is no error.
uint32_t AddBodyTextStrOrFile(GMimeMultipart* mp, const char* text, const char* file) {
    if (text) {
        TempFile t("TXT");
        FILE* f = t.ok() ? fopen(t.path.c_str(), "w") : nullptr;
        if (!f) {
            uint32_t rc = SysError(errno);
            TRACE(0, "fopen() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        size_t n = strlen(text);
        bool ok = fwrite(text, 1, n, f) == n;
        // fclose stands first so that the file is closed even after a short write. Its result
        // matters too, because buffered data may only fail to reach the disk at this point.
        if (fclose(f) != 0 || !ok) {
            uint32_t rc = SysError(errno);
            TRACE(0, "fwrite() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        uint32_t rc = AddFile(mp, t.path, nullptr, "text", nullptr, false);
        if (rc) TRACE(0, "AddBodyTextFromFile(%s) failed: %s\n", t.path.c_str(), ErrObj(rc).GetStr());
        return rc;
    }
    if (file && *file) {
        uint32_t rc = AddFile(mp, file, nullptr, "text", nullptr, false);
        if (rc) TRACE(0, "AddBodyTextFromFile() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    return 0;
}

// The page request of the gateway user for one page in one variant.
a_get_pageb_i page_request(long faxid, int kind, int page, int variant) {
    // Starts from zero, so a read begins at position 0; fetch_page sets the block length itself.
    a_get_pageb_i rq{};
    snprintf(rq.userid, sizeof rq.userid, "%s", conf.GwUser);
    rq.topf = static_cast<short>(kind);
    rq.faxid = static_cast<int>(faxid);
    rq.page = static_cast<short>(page);
    rq.pagecode = static_cast<short>(variant);
    return rq;
}

// The export of one page into path (format and counters as the page export
// takes them): 0 done, 2 the page could not be read, other failure.
int export_page(long faxid, int kind, int page, int variant, const std::string& path, int type,
                int* counter, int total, uint32_t* code) {
    a_get_pageb_i rq = page_request(faxid, kind, page, variant);
    // Held over the export and the error query, because both use the shared client and another
    // call in between would replace the status that clnt_geterr reads.
    csLock lock(AlphaLock);
    CLIENT* c = a_clnt(0);
    if (!c) {
        TRACE(0, "no alpha connection\n");
        *code = GW_NETERROR;
        return -1;
    }
    int r = AplInt_Put_A_a_export_M(&rq, c, path.c_str(), type, counter, total, "", "", "", "", 0, 0);
    // A page alpha did not hand over is no fault of the document: it is
    // tried again in a later pass through a new client.
    rpc_err err{};
    clnt_geterr(c, &err);
    // A failed export with an RPC error is blamed on the connection through *code, whatever r
    // says. Callers therefore have to look at code before r, or a lost connection would pass for a
    // corrupted page.
    if (r != 0 && err.re_status != RPC_SUCCESS) {
        TRACE(0, "%s\n", myclnt_sperror(c, "a_get_pageb_1"));
        a_clnt_destroy();
        *code = GW_NETERROR;
    }
    return r;
}

// Pages with a bitmap of which none could be exported: a mail without
// them would stand for the document, so there is none.
uint32_t none_exported(long faxid, int total) {
    // No page with a bitmap at all is not an error; the body then simply has no image attached.
    if (total == 0) return 0;
    TRACE(0, "no page of document %ld could be exported\n", faxid);
    return GW_FAILED;
}

// Bit n of a page's flags says that the page exists in variant n; the bitmaps are variants 0 and
// 1.
bool has_bitmap(int flags) { return flags & 3; }
// Variant 1 is preferred when it exists: flags 1 give variant 0, flags 2 and 3 give variant 1.
int bitmap_variant(int flags) { return (flags & 2) ? 1 : 0; }

// All pages into one TIFF or PDF file.
uint32_t ExportDocFile(GMimeMultipart* mp, long faxid, int kind, const a_get_inf_o& inf,
                       bool skipFirst, bool pdf) {
    // The TIFF of every document goes under the same name, made once: the
    // export creates the file, and it is removed once read.  A PDF file is
    // made anew.
    static std::optional<TempFile> tif;
    std::optional<TempFile> made;
    std::optional<TempFile>& file = pdf ? made : tif;
    // Also makes a new file when an earlier attempt at the shared one failed.
    if (!file || !file->ok()) file.emplace(pdf ? "PDF" : "TIF");
    const TempFile& t = *file;
    if (!t.ok()) return SysError(errno);
    unlink(t.path.c_str()); // the export makes it
    // Deletes the exported file on every return below, so no pages are left behind for the next
    // document, while the name itself stays reserved in the static object.
    struct Remove {
        const std::string& path;
        ~Remove() { unlink(path.c_str()); }
    } remove{t.path};
    // The PDF is made when the page numbered total is written: count only
    // the pages that have a bitmap.
    int total = 0, counter = 0, exported = 0;
    for (int p = skipFirst ? 2 : 1; p <= inf.count; p++)
        if (has_bitmap(inf.pageflags[p - 1])) total++;
    for (int p = skipFirst ? 2 : 1; p <= inf.count; p++) {
        int fl = inf.pageflags[p - 1];
        if (!has_bitmap(fl)) {
            TRACE(1, "page %d has no bitmap!\n", p);
            continue;
        }
        // The export is given the number of this page among those with a bitmap, not its number in
        // the document, so it is raised before the call.
        counter++;
        uint32_t code = 0;
        int r = export_page(faxid, kind, p, bitmap_variant(fl), t.path, pdf ? EXP_PDF : EXP_TIFF_G4,
                            &counter, total, &code);
        // A connection error ends the document at once and comes before any judgement on r.
        if (code) return code;
        if (r == 2) {
            TRACE(1, "page %d corrupted.\n", p);
            Incomplete = true;
            // Gives the number back, so the written pages stay numbered without a gap: if the
            // second of three pages cannot be read, the third is written as number 2.
            counter--;
            continue;
        }
        if (r != 0) {
            // The export can fail without a system error behind it; EIO then keeps the code from
            // being built from 0.
            uint32_t rc = SysError(errno ? errno : EIO);
            TRACE(0, "export failed: %s (iRes=%d)\n", ErrObj(rc).GetStr(), r);
            return rc;
        }
        // The counter goes in by address, so the export may move it on; total follows so that it
        // is never below the pages written.
        if (counter > total) {
            TRACE(1, "pages inc!!!\n");
            total = counter;
        }
        exported++;
    }
    if (exported == 0) return none_exported(faxid, total);
    uint32_t rc = AddFile(mp, t.path, pdf ? "fax.pdf" : "fax.tif", "application", pdf ? "PDF" : "TIFF",
                          true);
    if (rc) TRACE(0, "AddFile() failed: %s\n", ErrObj(rc).GetStr());
    // Clears away a file of this name beside the export if there is one; a missing one does not
    // matter.
    unlink((t.path + ".tmp").c_str());
    return rc;
}

// One TIFF or GIF file per page.
uint32_t ExportPages(GMimeMultipart* mp, long faxid, int kind, const a_get_inf_o& inf,
                     bool skipFirst, bool gif) {
    // One temporary file serves all pages in turn. This works because AddFile has read it
    // completely before the next page is exported.
    TempFile t(gif ? "GIF" : "TIF");
    if (!t.ok()) return SysError(errno);
    int counter = 0, exported = 0, total = 0;
    for (int p = skipFirst ? 2 : 1; p <= inf.count; p++) {
        int fl = inf.pageflags[p - 1];
        if (!has_bitmap(fl)) {
            TRACE(1, "page %d has no bitmap!\n", p);
            continue;
        }
        total++;
        // Removed before each export, so a page never meets what the page before it left in the
        // file.
        unlink(t.path.c_str());
        uint32_t code = 0;
        // Each GIF export starts with a fresh counter, while the TIFF export gets one that runs on
        // over the pages.
        int one = 0;
        if (!gif) counter++;
        int r = export_page(faxid, kind, p, bitmap_variant(fl), t.path, gif ? EXP_GIF : EXP_TIFF_G4,
                            gif ? &one : &counter, 0, &code);
        if (code) return code;
        if (r == 2) {
            TRACE(1, "page %d corrupted.\n", p);
            Incomplete = true;
            continue;
        }
        if (r != 0) {
            uint32_t rc = SysError(errno ? errno : EIO);
            TRACE(0, gif ? "export() failed: %s (iRes=%d)\n" : "export failed: %s (iRes=%d)\n",
                  ErrObj(rc).GetStr(), r);
            return rc;
        }
        exported++;
        char name[32];
        // The number comes from the page's place in the document, counted from 0: page 1 is
        // "fax00", and with the first page skipped the names begin at "fax01". A page that was
        // left out shows as a gap.
        snprintf(name, sizeof name, gif ? "fax%02d.gif" : "fax%02d.tif", p - 1);
        uint32_t rc = AddFile(mp, t.path, name, "application", gif ? "GIF" : "TIFF", true);
        if (rc) {
            TRACE(0, "AddFile() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
    // One exported page is enough for success; that others were left out is told by Incomplete
    // alone.
    return exported ? 0 : none_exported(faxid, total);
}

uint32_t MakeGraphicBody(GMimeMultipart* mp, long faxid, int kind, const a_get_inf_o& inf,
                         bool skipFirst, const char* text) {
    // Added before the pages so that the text is the first part of the mail. Without a given text
    // the file named in SG_TXTFAX is used.
    uint32_t rc = AddBodyTextStrOrFile(mp, text, conf.SG_TXTFAX);
    if (rc) {
        TRACE(0, "AddBodyTextStrOrFile() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // 0 gives one TIFF for the document, 1 a TIFF per page, 2 a GIF per page and 3 one PDF. Any
    // other value fails the body rather than falling back to a format.
    switch (conf.SG_GWEXPF) {
    case 0: return ExportDocFile(mp, faxid, kind, inf, skipFirst, false);
    case 1: return ExportPages(mp, faxid, kind, inf, skipFirst, false);
    case 2: return ExportPages(mp, faxid, kind, inf, skipFirst, true);
    case 3: return ExportDocFile(mp, faxid, kind, inf, skipFirst, true);
    default: TRACE(0, "unknown export format %d\n", conf.SG_GWEXPF); return GW_FAILED;
    }
}

uint32_t MakeTextBody(GMimeMultipart* mp, long faxid, int kind, const a_get_inf_o& inf, int variant,
                      const char* text) {
    // Unlike the fax and voice builders, this one has no configured text file to fall back on.
    uint32_t rc = AddBodyTextStrOrFile(mp, text, nullptr);
    if (rc) {
        TRACE(0, "AddBodyTextStrOrFile() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    TempFile t("TXT");
    if (!t.ok()) return SysError(errno);
    for (int p = 1; p <= inf.count; p++) {
        // Pages that do not exist in the wanted variant are passed over without marking the body
        // incomplete.
        if (!(inf.pageflags[p - 1] & (1 << variant))) continue;
        // Page2File appends, so the pages run together in page order into one file and become a
        // single text part.
        if ((rc = Page2File(faxid, kind, p, variant, t.path))) {
            TRACE(0, "Page2File() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
    if ((rc = AddFile(mp, t.path, nullptr, "text", nullptr, false)))
        TRACE(0, "AddFile() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t fetch_page(long faxid, int kind, int page, int variant,
                    const std::function<uint32_t(const char*, size_t)>& sink);

// A voice page as u-law WAVE: the samples go from alpha's reply straight
// behind the WAVE header, the page's own header left out.
uint32_t voice_ulaw(long faxid, int kind, int page, GByteArray** out) {
    GByteArray* wav = g_byte_array_sized_new(kWaveHeader + 4 * kBlock);
    // Leaves room for the WAVE header, which can only be filled in at the end, when the number of
    // samples is known.
    g_byte_array_set_size(wav, kWaveHeader);
    constexpr size_t head = kVoiceHeader;
    size_t seen = 0;
    uint32_t rc = fetch_page(faxid, kind, page, 14, [&](const char* data, size_t n) {
        // The page's header may be spread over several blocks. If it had 100 bytes and the blocks
        // 60, the first block would be skipped whole and the second by 40 bytes.
        size_t skip = seen < head ? std::min(n, head - seen) : 0;
        seen += n;
        g_byte_array_append(wav, reinterpret_cast<const guint8*>(data) + skip,
                            static_cast<guint>(n - skip));
        return 0u;
    });
    if (rc) {
        g_byte_array_unref(wav);
        return rc;
    }
    // A page shorter than its header gives an empty file.
    if (seen < head) g_byte_array_set_size(wav, 0);
    // The length test has to come first: on an emptied array, taking kWaveHeader from the length
    // would wrap around to a huge number.
    if (seen < head || !UlawWaveHeader(wav->data, wav->len - kWaveHeader)) {
        TRACE(0, "raw2wav() failed: %d\n", 1);
        // The result is still 0 and the part goes into the mail, but the flag keeps the document
        // from being deleted.
        Incomplete = true;
    }
    *out = wav;
    return 0;
}

// A voice page as MS-GSM WAVE.
uint32_t voice_gsm(long faxid, int kind, int page, GByteArray** out) {
    std::string voc;
    if (uint32_t rc = Page2Bytes(faxid, kind, page, 14, &voc)) return rc;
    GByteArray* wav = g_byte_array_sized_new(0);
    // The buffer behind fmemopen cannot grow, so it is sized ahead: 65 bytes for each 320 bytes of
    // input, two blocks to spare and 60 bytes on top. An input of 3200 bytes gives 60 + 12 * 65 =
    // 840.
    g_byte_array_set_size(wav, static_cast<guint>(60 + (voc.size() / 320 + 2) * 65));
    // fmemopen may refuse a buffer of size 0, so an empty page is read from /dev/null instead.
    FILE* in = voc.empty() ? fopen("/dev/null", "rb") : fmemopen(voc.data(), voc.size(), "rb");
    FILE* f = in ? fmemopen(wav->data, wav->len, "w+b") : nullptr;
    if (!f) {
        uint32_t rc = SysError(errno);
        TRACE(0, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        if (in) fclose(in);
        g_byte_array_unref(wav);
        return rc;
    }
    if (int r = raw2gsm(in, f)) {
        TRACE(0, "raw2gsm() failed: %d\n", r);
        // Whatever was converted up to the error is still attached.
        Incomplete = true;
    }
    // The end of the stream gives the bytes really written; the array is cut to that length once
    // fclose has flushed everything into it.
    fseek(f, 0, SEEK_END);
    long written = ftell(f);
    fclose(in);
    fclose(f);
    g_byte_array_set_size(wav, static_cast<guint>(written > 0 ? written : 0));
    *out = wav;
    return 0;
}

uint32_t MakeAudioBody(GMimeMultipart* mp, long faxid, int kind, const a_get_inf_o& inf,
                       const char* text) {
    // Without a given text the file named in SG_TXTVOC opens the mail.
    uint32_t rc = AddBodyTextStrOrFile(mp, text, conf.SG_TXTVOC);
    if (rc) {
        TRACE(0, "AddBodyTextStrOrFile() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    for (int i = 0; i < inf.count; i++) {
        int fl = inf.pageflags[i];
        // A page can exist both as text (variant 4) and as voice (variant 14) and then gives two
        // parts, the text first.
        if (fl & (1 << 4)) {
            // A new file for each page, because Page2File appends and an old one would bring the
            // earlier pages along.
            TempFile t("TXT");
            if (!t.ok()) return SysError(errno);
            if ((rc = Page2File(faxid, kind, i + 1, 4, t.path))) return rc;
            char name[32];
            snprintf(name, sizeof name, "text%02d.TXT", i);
            if ((rc = AddFile(mp, t.path, name, "text", "TXT", false))) return rc;
        }
        if (fl & (1 << 14)) {
            GByteArray* wav = nullptr;
            if ((rc = conf.SG_WAVGSM == 1 ? voice_gsm(faxid, kind, i + 1, &wav)
                                          : voice_ulaw(faxid, kind, i + 1, &wav)))
                return rc;
            char name[32];
            // Decided by the page count of the document, not by how many pages have voice. Several
            // pages are numbered from 0, so the first is "voice00.wav".
            if (inf.count == 1)
                snprintf(name, sizeof name, "voice.wav");
            else
                snprintf(name, sizeof name, "voice%02d.wav", i);
            // AddBytes takes wav over, so it is not released here.
            AddBytes(mp, wav, name, "audio", "wav", true);
        }
    }
    return 0;
}

uint32_t AppendLogfile(GMimeMultipart* mp, long faxid, int kind) {
    // The log goes straight into the part's bytes.
    char* text = nullptr;
    // text and len are only reliable after fclose, so neither is read before that.
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    if (!f) return SysError(errno);
    int ok;
    {
        // The lock covers only the work with the client; closing the stream and building the part
        // need no alpha connection.
        csLock lock(AlphaLock);
        CLIENT* c = a_clnt(0);
        if (!c) {
            fclose(f);
            free(text);
            TRACE(0, "no alpha connection\n");
            return GW_NETERROR;
        }
        ok = write_logbuch(c, conf.GwUser, faxid, kind, "english_us.8859", f);
    }
    if (fclose(f) != 0) ok = 0;
    if (!ok) {
        // The buffer of open_memstream belongs to the caller and has to be freed on the error
        // paths.
        free(text);
        TRACE(0, "export_logbuch(%d,%ld) failed: %s\n", kind, faxid, ErrObj(GW_NOTFOUND).GetStr());
        return GW_NOTFOUND;
    }
    // The array takes the buffer over without a copy and frees it later, so there is no free() on
    // this path.
    GByteArray* bytes = g_byte_array_new_take(reinterpret_cast<guint8*>(text), len);
    AddBytes(mp, bytes, "umslog.txt", "text", "plain", true);
    return 0;
}

} // namespace

// Puts a CR before each LF that has none, so line ends that are right already are not doubled:
// "a\nb\r\nc" becomes "a\r\nb\r\nc". A CR standing alone is kept.
std::string CrlfText(const std::string& text) {
    std::string out;
    // Room for one added CR per 32 characters, which saves most texts a reallocation.
    out.reserve(text.size() + text.size() / 32);
    char prev = 0;
    for (char c : text) {
        if (c == '\n' && prev != '\r') out += '\r';
        out += c;
        prev = c;
    }
    return out;
}

namespace {

// The variant's bytes block by block to sink, straight from alpha's reply
// (a code from it stops the fetch with that code).
uint32_t fetch_page(long faxid, int kind, int page, int variant,
                    const std::function<uint32_t(const char*, size_t)>& sink) {
    a_get_pageb_i in = page_request(faxid, kind, page, variant);
    in.lng = kBlock;
    // Asks for block after block until one comes back empty. With full blocks, a page of 150000
    // bytes arrives as 65536, 65536 and 18928 bytes, and a fourth call ends the loop.
    for (;;) {
        int got = 0;
        uint32_t code = 0;
        uint32_t rc = AlphaCall("a_get_pageb_1", [&](CLIENT* c) {
            a_get_pageb_o* r = a_get_pageb_1(&in, c);
            if (!r) return false;
            if (r->ok) {
                int lng = r->lng;
                // The reported length is held to the range from 0 to the data really received, so
                // sink never reads past the buffer.
                if (lng > static_cast<int>(r->data.page_dat_len)) {
                    TRACE(1, "lng > pout->data.page_dat_len!\n");
                    lng = static_cast<int>(r->data.page_dat_len);
                }
                if (lng < 0) {
                    TRACE(1, "lng < 0!\n");
                    lng = 0;
                }
                // sink runs before the reply is freed and gets a pointer into it, so it has to
                // copy or write the bytes at once and must not keep the pointer.
                if (lng > 0) code = sink(r->data.page_dat_val, static_cast<size_t>(lng));
                got = lng;
            }
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_pageb_o), reinterpret_cast<char*>(r));
            return true;
        });
        if (rc) return rc;
        if (code) return code;
        if (got == 0) return 0;
        in.pos += got;
    }
}

} // namespace

// Adds to what *out already holds. After an error the blocks received so far are still in it.
uint32_t Page2Bytes(long faxid, int kind, int page, int variant, std::string* out) {
    // The first full block of 65536 bytes reserves room for four; the fifth finds that used up and
    // reserves 524288 bytes.
    return fetch_page(faxid, kind, page, variant, [&](const char* data, size_t n) {
        // A voice page comes in some blocks of the same size: room for a
        // few more at once rather than copied over block by block.
        if (out->capacity() < out->size() + n)
            out->reserve(std::max(2 * out->size(), out->size() + 4 * n));
        out->append(data, n);
        return 0u;
    });
}

// Opens for appending, which lets MakeTextBody gather several pages in one file. A caller that
// wants one page alone has to pass an empty file.
uint32_t Page2File(long faxid, int kind, int page, int variant, const std::string& path) {
    FILE* f = fopen(path.c_str(), "ab");
    if (!f) {
        uint32_t rc = SysError(errno);
        TRACE(0, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    uint32_t rc = fetch_page(faxid, kind, page, variant, [&](const char* data, size_t n) {
        if (fwrite(data, 1, n, f) == n) return 0u;
        uint32_t code = SysError(errno);
        TRACE(0, "fwrite() failed: %s\n", ErrObj(code).GetStr());
        return code;
    });
    // The file is closed in either case, but an error from the fetch takes precedence over one
    // from closing.
    if (fclose(f) != 0 && !rc) return SysError(errno);
    return rc;
}


// On success the caller owns *body and must release it; on failure it is null. *incomplete is
// written only on success, so the caller sets it beforehand, and the pointer itself may be null.
uint32_t MakeBody(long faxid, int kind, int net, bool skipFirst, const char* text,
                  GMimeObject** body, bool* incomplete) {
    *body = nullptr;
    Incomplete = false;
    GMimeMultipart* mp = g_mime_multipart_new_with_subtype("mixed");
    a_get_inf_i in{};
    snprintf(in.userid, sizeof in.userid, "%s", conf.GwUser);
    in.topf = static_cast<short>(kind);
    in.faxid = static_cast<int>(faxid);
    a_get_inf_o inf{};
    uint32_t rc = AlphaCall("a_get_inf_1", [&](CLIENT* c) {
        a_get_inf_o* r = a_get_inf_1(&in, c);
        if (r) inf = *r;
        return r != nullptr;
    });
    // The builders index pageflags up to count, so the count is limited before any of them runs.
    if (!rc && inf.count > 1000) inf.count = 1000;
    if (!rc && inf.count > 0) {
        switch (net) {
        case NT_FAX:
            if ((rc = MakeGraphicBody(mp, faxid, kind, inf, skipFirst, text)))
                TRACE(0, "MakeGraphicBody() failed: %s\n", ErrObj(rc).GetStr());
            break;
        case NT_TELEX:
        case NT_SMS:
            // SMS text is stored as variant 16 and telex text as variant 6.
            if ((rc = MakeTextBody(mp, faxid, kind, inf, net == NT_SMS ? 16 : 6, text)))
                TRACE(0, "MakeTextBody() failed: %s\n", ErrObj(rc).GetStr());
            break;
        case NT_VOICE:
            if ((rc = MakeAudioBody(mp, faxid, kind, inf, text)))
                TRACE(0, "MakeAudioBody() failed: %s\n", ErrObj(rc).GetStr());
            break;
        case NT_VIDEO:
            TRACE(0, "video not supported\n");
            rc = GW_FAILED;
            TRACE(0, "MakeVideoBody() failed: %s\n", ErrObj(rc).GetStr());
            break;
        default: TRACE(0, "unknown nettype %d!\n", net); rc = GW_FAILED;
        }
    } else if (!rc && inf.count <= 0 && g_mime_multipart_get_count(mp) == 0) {
        // no pages: one empty text part
        GMimeTextPart* t = g_mime_text_part_new_with_subtype("plain");
        // Keeps the multipart from being empty when the document has no pages.
        g_mime_text_part_set_text(t, "");
        g_mime_multipart_add(mp, GMIME_OBJECT(t));
        g_object_unref(t);
    }
    // Applies to documents without pages too. A log that cannot be had fails the whole body with
    // the code from AppendLogfile; for GW_NOTFOUND on a document without pages, ProcessIncomingDoc
    // then mails an empty text.
    if (!rc && conf.SG_SAP <= 0) {
        if ((rc = AppendLogfile(mp, faxid, kind)))
            TRACE(0, "AppendLogfile(%d,%ld) failed: %s\n", kind, faxid, ErrObj(rc).GetStr());
    }
    if (rc) {
        // Releases the parts added so far along with the multipart.
        g_object_unref(mp);
        return rc;
    }
    *body = GMIME_OBJECT(mp);
    if (incomplete) *incomplete = Incomplete;
    return 0;
}
