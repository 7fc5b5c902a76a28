// The fax address syntax.  A hand-written scanner (longest match, the
// first-listed token winning a tie, token texts cut to 29 characters) and a
// recursive-descent grammar with one token of lookahead.
#include "gwlib/parseaddr.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/qxutil.h"
#include "gwlib/cs.h"
#include "gwlib/gwerror.h"

namespace {

// The parser's own lock; the grammar keeps its state in the caller's
// frame, so the lock only orders the runs as the receiver's threads expect.
cs ParserLock;

// The order carries meaning. scan tries the kinds from T_EQ up to T_COUNT and an earlier one wins
// a tie; T_FAX to T_VIDEO must stay together, as is_type tests them as a range and reciptype uses
// them as an index. T_ERROR lies behind T_COUNT because it is a result, not something to match.
enum Tok {
    T_END,
    T_EQ,
    T_SLASH,
    T_UNDER,
    T_NUMBER,
    T_PHONE,
    T_FAX,
    T_TELEX,
    T_SMS,
    T_VOICE,
    T_VIDEO,
    T_NORMAL,
    T_FINE,
    T_NIGHT,
    T_DATE,
    T_DOT,
    T_RETRIES,
    T_TIME,
    T_COSTUNIT,
    T_COUNT,
    T_ERROR
};

constexpr size_t TOKEN_TEXT = 29;
constexpr size_t NUMBER_MAX = 20;
constexpr int RETRIES_MAX = 99;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// strchr also finds the terminating zero, so a zero byte counts as a phone character here; the
// caller has to test for the end first.
bool is_phone(char c) {
    return is_digit(c) || strchr("rR()+- ", c) != nullptr;
}

// Matches a prefix without regard to case and looks for no word end: "faxes" still gives 3 for
// "fax".
size_t keyword(const char* p, const char* word) {
    size_t n = strlen(word);
    return strncasecmp(p, word, n) == 0 ? n : 0;
}
// A keyword followed by "_" or "=".
size_t key(const char* p, const char* word) {
    // The length takes in the separator, so "date_" gives 5 and the next token starts at the
    // value.
    size_t n = keyword(p, word);
    return n && (p[n] == '_' || p[n] == '=') ? n + 1 : 0;
}

// The length of the match of one token kind at p, or 0 for none; scan compares these lengths.
size_t match(int kind, const char* p) {
    size_t n = 0;
    switch (kind) {
    case T_EQ:
        return *p == '=';
    case T_SLASH:
        return *p == '/';
    case T_UNDER:
        return *p == '_';
    case T_NUMBER:
        while (is_digit(p[n]))
            n++;
        return n;
    // Digits match here too. "123" ties with T_NUMBER, which is listed first and wins; "123-4" is
    // longer as a phone number. The r of "retries_3" matches one character and loses to the
    // keyword's eight.
    case T_PHONE:
        while (p[n] && is_phone(p[n]))
            n++;
        return n;
    case T_FAX:
        return keyword(p, "fax");
    case T_TELEX:
        return keyword(p, "telex");
    case T_SMS:
        return keyword(p, "sms");
    case T_VOICE:
        return keyword(p, "voice");
    case T_VIDEO:
        return keyword(p, "video");
    case T_NORMAL:
        return keyword(p, "normal");
    case T_FINE:
        return keyword(p, "fine");
    case T_NIGHT:
        return keyword(p, "night");
    case T_DATE:
        return key(p, "date");
    case T_DOT:
        return *p == '.';
    case T_RETRIES:
        return key(p, "retries");
    case T_TIME:
        return key(p, "time");
    case T_COSTUNIT:
        // Unlike the other keys this token includes its value: "costunit=ab12" is one match of 13
        // characters, ending before the first character that is no letter or digit.
        n = key(p, "costunit");
        if (!n) return 0;
        if (!is_alnum(p[n])) return 0; // the key cut short
        while (is_alnum(p[n]))
            n++;
        return n;
    }
    return 0;
}

// advance moves by length, not by the kept text; otherwise the rest of a long token would be read
// as another one.
struct Token {
    int kind = T_END;
    size_t length = 0;              // the whole match
    char text[TOKEN_TEXT + 1] = ""; // its first 29 characters
};

Token scan(const char* p) {
    Token t;
    // The end is a token of length 0, so advancing on it stays in place.
    if (*p == '\0') return t;
    t.kind = T_ERROR;
    for (int kind = T_EQ; kind < T_COUNT; kind++) {
        size_t n = match(kind, p);
        // Strictly longer, so that among equal matches the first kind stays.
        if (n > t.length) {
            t.kind = kind;
            t.length = n;
        }
    }
    if (t.kind == T_ERROR) return t;
    size_t keep = t.length < TOKEN_TEXT ? t.length : TOKEN_TEXT;
    memcpy(t.text, p, keep);
    t.text[keep] = '\0';
    return t;
}

// Decimal value of a digit text; large values stay large without overflow.
long value_of(const char* text) {
    long v = 0;
    // Once v is above 100000000 a further digit sets it to 1000000000, which fits a 32-bit long
    // and is beyond the limits checked later. A run of 29 digits ends there too.
    for (const char* p = text; is_digit(*p); p++)
        v = v > 100000000L ? 1000000000L : v * 10 + (*p - '0');
    return v;
}

bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
int days_in(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table; parse tests that before calling.
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

// One run over one text. look is the token starting at p, and the methods decide by it before
// consuming it with advance. Once set, error stays set and the loops stop on it. A parameter given
// twice keeps the later value.
struct Grammar {
    const char* p;
    Token look;
    bool error = false;
    char number[NUMBER_MAX + 1] = "";
    int type = -1; // 0 fax, 1 telex, 2 voice, 3 video, 4 sms
    // 0 means not given, 1 fine and 2 normal.
    unsigned resolution = 0;
    int night = 0, retries = 0, sap = 0;
    char costunit[11] = "";
    long day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    // Set by a date or time parameter; without it parse stores time 0.
    bool given = false;

    explicit Grammar(const char* text) : p(text) { look = scan(p); }

    void advance() {
        p += look.length;
        look = scan(p);
    }
    // On a mismatch the token is not consumed. The text copied out is the kept part of at most 29
    // characters.
    bool expect(int kind, char* text = nullptr, size_t size = 0) {
        if (look.kind != kind) {
            error = true;
            return false;
        }
        if (text) snprintf(text, size, "%s", look.text);
        advance();
        return true;
    }
    bool expect_number(long* v) {
        char text[TOKEN_TEXT + 1];
        if (!expect(T_NUMBER, text, sizeof text)) return false;
        *v = value_of(text);
        return true;
    }
    static bool is_type(int k) { return k >= T_FAX && k <= T_VIDEO; }
    static bool is_separator(int k) { return k == T_SLASH || k == T_UNDER; }
    static bool begins_parameter(int k) {
        return k == T_NUMBER || k == T_PHONE || is_type(k) || k == T_NORMAL || k == T_FINE ||
               k == T_NIGHT || k == T_DATE || k == T_TIME || k == T_RETRIES || k == T_COSTUNIT;
    }

    // The length tested is that of the whole match, with brackets, blanks and dashes counted, so a
    // number of 35 digits is refused although the token keeps 29.
    void phonenumber() {
        // A number longer than the field would send the fax elsewhere.
        if (look.length > NUMBER_MAX) error = true;
        my_strncpy(number, look.text, NUMBER_MAX);
        advance();
    }
    void reciptype() {
        // Turns the token order into the order of type_name: sms is the third token but has code
        // 4, voice the fourth with code 2. look must be one of the types, or the index leaves the
        // table.
        static const int codes[] = {0, 1, 4, 2, 3}; // fax telex sms voice video
        type = codes[look.kind - T_FAX];
        advance();
    }
    void parameter() {
        switch (look.kind) {
        case T_NUMBER:
        case T_PHONE:
            return phonenumber();
        case T_FAX:
        case T_TELEX:
        case T_SMS:
        case T_VOICE:
        case T_VIDEO:
            return reciptype();
        case T_NORMAL:
            resolution = 2;
            return advance();
        case T_FINE:
            resolution = 1;
            return advance();
        case T_NIGHT:
            night = 1;
            return advance();
        case T_DATE:
            advance();
            given = true;
            // "date_24.12" gives day 24 and month 12; the year stays the current one unless a
            // second dot and a number follow.
            if (!expect_number(&day) || !expect(T_DOT) || !expect_number(&month)) return;
            if (look.kind == T_DOT) {
                advance();
                expect_number(&year);
            }
            return;
        case T_TIME:
            advance();
            given = true;
            // A stated hour starts at its full minute: "time_8" means 8:00, "time_8.30" half past.
            // With a date alone the current time of day stays.
            minute = second = 0;
            if (!expect_number(&hour)) return;
            if (look.kind == T_DOT) {
                advance();
                expect_number(&minute);
            }
            return;
        case T_RETRIES: {
            advance();
            long r = 0;
            if (expect_number(&r)) {
                // Tested on the long value before it is narrowed: 99 passes, 100 makes the address
                // invalid.
                if (r > RETRIES_MAX) error = true;
                retries = static_cast<int>(r);
            }
            return;
        }
        // The offset 9 is the eight letters of the key and its separator, so "costunit=ab12"
        // leaves "ab12". The scanner guarantees at least one character there; more than 10 are
        // cut.
        case T_COSTUNIT: {
            // The value behind "costunit" and its "_" or "=".
            snprintf(costunit, sizeof costunit, "%s", look.text + 9);
            return advance();
        }
        default:
            error = true;
        }
    }
    void address() {
        parameter();
        // Each separator must be followed by a parameter: in "123/" the end of the text reaches
        // the default case and sets the error.
        while (!error && is_separator(look.kind)) {
            advance();
            parameter();
        }
    }
    // The form with an equals sign, as in "fax=12345/fine": type and number must come first, in
    // that order, and further parameters may follow.
    void sapaddress() {
        if (!is_type(look.kind)) {
            error = true;
            return;
        }
        reciptype();
        if (!expect(T_EQ)) return;
        if (look.kind != T_NUMBER && look.kind != T_PHONE) {
            error = true;
            return;
        }
        phonenumber();
        sap = 1;
        while (!error && is_separator(look.kind)) {
            advance();
            parameter();
        }
    }
    void bothaddress() {
        // Looks one token past look without consuming anything. In "fax=123" it is the equals sign
        // and leads to sapaddress; in "123/fine" it is a separator and leads to address. A number
        // counts too, because a key such as "date_" is followed by one.
        Token second = scan(p + look.length);
        if (is_type(look.kind) && second.kind == T_EQ)
            sapaddress();
        else if (begins_parameter(look.kind) &&
                 (second.kind == T_END || is_separator(second.kind) || second.kind == T_NUMBER))
            address();
        else
            error = true;
    }
};

const char* type_name(int type) {
    static const char* const names[] = {"fax", "telex", "voice", "video", "sms"};
    // The initial type -1, when the address names none, comes out as "default".
    return type >= 0 && type <= 4 ? names[type] : "default";
}

// The grammar over the local part; true with the job address filled.
bool parse(const char* local, tagJOBADDR* addr, int form) {
    Grammar g(local);
    time_t now = ::time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    // The current local time fills whatever the address leaves out. tm_year counts from 1900, and
    // the year stays in that form until it is adjusted below.
    g.day = tm.tm_mday;
    g.month = tm.tm_mon + 1;
    g.year = tm.tm_year;
    g.hour = tm.tm_hour;
    g.minute = tm.tm_min;
    g.second = tm.tm_sec;
    // Form 0 allows the plain syntax, a positive form the one with the equals sign, and a negative
    // form lets bothaddress choose.
    if (form == 0)
        g.address();
    else if (form > 0)
        g.sapaddress();
    else
        g.bothaddress();
    if (g.look.kind == T_ERROR) g.error = true; // the lookahead could not be scanned
    // A number is required: "fax/fine" follows the grammar but is refused here.
    if (g.error || g.number[0] == '\0') return false;
    // Brings three spellings to years since 1900: 2025 becomes 125, a two-digit 25 becomes 125,
    // and the clock's own 125 stays. 98 and 99 stay as 1998 and 1999.
    long year = g.year;
    if (year > 1900)
        year -= 1900;
    else if (year < 98)
        year += 100;
    // Fields out of range would be carried into another day by mktime.
    if (g.month < 1 || g.month > 12 || g.day < 1 ||
        g.day > days_in(static_cast<int>(g.month), static_cast<int>(year + 1900)) || g.hour > 23 ||
        g.minute > 59 || year > 8099)
        return false;
    tm.tm_mday = static_cast<int>(g.day);
    tm.tm_mon = static_cast<int>(g.month - 1);
    tm.tm_year = static_cast<int>(year);
    tm.tm_hour = static_cast<int>(g.hour);
    tm.tm_min = static_cast<int>(g.minute);
    tm.tm_sec = static_cast<int>(g.second);
    // The flag from localtime_r belongs to today; -1 lets mktime find out whether daylight saving
    // holds on the wanted date.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1)) return false;
    // The time is worked out and checked in any case, but stored only if a date or time was given;
    // 0 stands for none.
    addr->time = g.given ? static_cast<int32_t>(t) : 0;
    snprintf(addr->szNumber, sizeof addr->szNumber, "%s", g.number);
    my_strncpy(addr->szAddrType, type_name(g.type), sizeof addr->szAddrType - 1);
    snprintf(addr->szCostUnit, sizeof addr->szCostUnit, "%s", g.costunit);
    addr->dwResolution = g.resolution;
    addr->bNight = g.night;
    addr->dwRetries = g.retries;
    addr->bSapAddr = g.sap;
    return true;
}

int hex(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // The terminator ends up here as well, which lets imcparse notice an escape cut off by the end
    // of the text.
    return -1;
}

} // namespace

// The source with its terminator must fit the size, even if the stripped result would be shorter;
// on failure dest is not written. "<joe@x> more" gives "joe@x", and an empty source gives an empty
// result with success.
uint32_t stripltgt(const char* source, char* dest, int size) {
    if (size <= 0 || strlen(source) >= static_cast<size_t>(size)) return GW_FAILED;
    const char* p = source;
    while (*p && isspace(static_cast<unsigned char>(*p)))
        p++;
    if (*p == '<') p++;
    size_t n = 0;
    while (p[n] && !isspace(static_cast<unsigned char>(p[n])) && p[n] != '>')
        n++;
    memcpy(dest, p, n);
    dest[n] = '\0';
    return 0;
}

PARSESTAT doparse(const char* local, tagJOBADDR* addr, int form) {
    csLock lock(ParserLock);
    return parse(local, addr, form) ? PARSE_OK : PARSE_INVALID;
}

// Reads an encapsulated address, a type prefix and a dash followed by text in which + and two hex
// digits stand for one byte. "IMCEAFAX-Joe+40+2B49+20123" gives type fax and number +49123: the
// part up to the encoded @ is skipped and the encoded blank dropped.
PARSESTAT imcparse(const char* local, tagJOBADDR* addr, int) {
    const char* dash = strchr(local, '-');
    if (!dash) return PARSE_INVALID;
    static const struct {
        const char* prefix;
        const char* type;
    } types[] = {{"IMCEAFAX", "fax"},
                 {"IMCEATELEX", "telex"},
                 {"IMCEASMS", "sms"},
                 {"IMCEAVOICE", "voice"},
                 {"IMCEAVIDEO", "video"}};
    // The lengths are compared as well, so the part before the dash must equal a prefix exactly,
    // in upper case.
    size_t plen = static_cast<size_t>(dash - local);
    const char* type = nullptr;
    for (const auto& t : types)
        if (strlen(t.prefix) == plen && strncmp(local, t.prefix, plen) == 0) type = t.type;
    if (!type) return PARSE_INVALID;
    snprintf(addr->szAddrType, sizeof addr->szAddrType, "%s", type);
    const char* p = dash + 1;
    if (const char* at = strstr(p, "+40")) p = at + 3;
    size_t kept = 0;
    char number[NUMBER_MAX + 1] = "";
    for (; *p; p++) {
        char c = *p;
        if (c == '+') {
            // The second digit is read only after a valid first one, so the read does not pass the
            // terminator.
            int hi = hex(p[1]), lo = hi >= 0 ? hex(p[2]) : -1;
            if (hi < 0 || lo < 0) return PARSE_INVALID;
            c = static_cast<char>(hi * 16 + lo);
            // The loop's own step takes the third character of the escape.
            p += 2;
        }
        // Tested after decoding, so a plus sign written as +2B is kept. Other characters, such as
        // blanks and brackets, are dropped without counting towards the limit.
        if (c == 'R' || c == 'r' || c == '+' || is_digit(c)) {
            // More digits than the field holds would dial another number.
            if (kept == NUMBER_MAX) return PARSE_INVALID;
            number[kept++] = c;
        }
    }
    number[kept] = '\0';
    snprintf(addr->szNumber, sizeof addr->szNumber, "%s", number);
    addr->bImceaAddr = 1;
    return PARSE_OK;
}

// Strips the brackets, cuts at the last @ and picks the parser by the local part. If the stripping
// fails addr is untouched; after that it starts zeroed, and stays so for PARSE_ADMIN.
PARSESTAT parseaddr(const char* mailbox, tagJOBADDR* addr, int form) {
    char local[1024];
    if (!mailbox || stripltgt(mailbox, local, sizeof local) != 0) return PARSE_INVALID;
    memset(addr, 0, sizeof *addr);
    if (char* at = strrchr(local, '@')) *at = '\0';
    if (strcmp(local, "umgw") == 0) return PARSE_ADMIN;
    if (strncmp(local, "IMCEA", 5) == 0) return imcparse(local, addr, form);
    return doparse(local, addr, form);
}

// The second argument is ignored.
PARSESTAT parseaddr2(const char* mailbox, const char*, tagJOBADDR* addr, int form) {
    return parseaddr(mailbox, addr, form);
}

// Returns null for an accepted recipient, otherwise the reason for the refusal. The count and the
// two flags change after the last test, so a refused address does not affect later ones. addr may
// already be filled when a refusal comes back.
const char* RcptRules::Take(const char* address, tagJOBADDR* addr, PARSESTAT* st) {
    if (taken_ >= kMax) return "too many recipients";
    char bare[1024];
    if (!address || stripltgt(address, bare, sizeof bare) != 0) return "malformed address";
    *st = parseaddr(bare, addr, form_);
    if (*st == PARSE_INVALID) return "malformed address";
    // Taken from the stripped address, as parseaddr cuts the domain from a copy of its own. The
    // domain is compared without regard to case; an address without @ skips this test.
    const char* at = strrchr(bare, '@');
    if (at && strcasecmp(at + 1, domain_.c_str()) != 0) return "relaying denied";
    // The first accepted recipient fixes the kind: after a fax number the admin address is
    // refused, and the other way round.
    if ((*st == PARSE_OK && admin_) || (*st == PARSE_ADMIN && gateway_)) return "can not send to gateway and admin";
    (*st == PARSE_ADMIN ? admin_ : gateway_) = true;
    taken_++;
    return nullptr;
}
