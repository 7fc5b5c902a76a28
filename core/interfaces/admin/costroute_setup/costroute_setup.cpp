// costroute_setup: loads a least-cost-routing definition from the standard
// input into omega's configuration table: the international prefix, the
// zones with their names and route hosts, the destinations and the tariff
// periods.  The whole input is checked first; only a definition without
// errors is written, so a syntax error changes nothing.
// Exit status: 0 loaded, 2 a syntax error, 3 an entry not written.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/timetext.h"
#include "clients/omega_client.h"

namespace {

// Characters past this limit are read and dropped, so an overlong line stays one line and its rest
// is not taken for the next statement.
constexpr size_t line_max = 999;
// Stored as the zone number of a destination in place of a counted one. Both are negative and so
// cannot collide with next_zone, which counts up from 0.
constexpr int zone_illegal = -4, zone_reject = -3;

// Thrown by the parser with the text of what it wanted instead; main catches it, prints the line
// with a caret and ends the run.
struct Fail {
    std::string expected;
};

// The writes of the definition in order: a value to store, or a delete.
struct Op {
    std::string key, value;
    bool del;
};

// The state carried from line to line. The methods only queue writes in ops and touch no
// configuration; main carries them out after the last line has passed.
struct Parser {
    std::vector<Op> ops;
    std::string line;
    int pos = 1;
    ScanToken tok{};
    bool in_zone = false, zone_has_dest = false;
    // dest starts at -1 because destination() counts up before use, so the first entry is DEST0.
    // zone is the current zone's number, and period counts the RATE lines within it.
    int zone = -1, next_zone = 0, dest = -1, period = 0;

    int next() { return scan(line.c_str(), &pos, &tok); }
    bool is_name(const char* word) const {
        return tok.kind == SCAN_NAME && std::strcmp(tok.text, word) == 0;
    }
    bool is_char(char c) const { return tok.kind == SCAN_CHAR && tok.ch == c; }
    // Reads one more token itself, so call it only when the last wanted token is the current one.
    void expect_end() {
        if (next() != SCAN_END) throw Fail{"End of line"};
    }
    void put(const std::string& key, const std::string& value) {
        ops.push_back({key, value, false});
    }
    void del(const std::string& key) { ops.push_back({key, "", true}); }
    static std::string num(const char* format, int n) {
        char key[32];
        std::snprintf(key, sizeof key, format, n);
        return key;
    }
    static std::string num2(const char* format, int n, int m) {
        char key[32];
        std::snprintf(key, sizeof key, format, n, m);
        return key;
    }

    // INT_PREFIX is expected as three tokens: statement() has consumed INT, and the underscore and
    // PREFIX are checked here.
    void prefix() {
        if (next() != SCAN_CHAR || tok.ch != '_') throw Fail{"_PREFIX"};
        if (!(next() == SCAN_NAME && is_name("PREFIX"))) throw Fail{"PREFIX"};
        if (next() != SCAN_STRING) throw Fail{"Prefix [string]!"};
        put("INT_PREFIX", tok.text);
        expect_end();
    }
    void zone_start() {
        // A new ZONE line is refused while the zone before it has no DEST line.
        if (in_zone && !zone_has_dest) throw Fail{"DEST"};
        period = 0;
        int k = next();
        if (k != SCAN_NAME && k != SCAN_STRING) throw Fail{"Zonename"};
        std::string name = tok.text;
        if (name == "ILLEGAL") {
            zone = zone_illegal;
        } else if (name == "REJECT") {
            zone = zone_reject;
        } else {
            // Only ordinary zones use up a number: zones named Near, REJECT and Far get 0, -3 and
            // 1.
            zone = next_zone++;
            put(num("ROUTEC%d", zone), name);
            // Clears the routes of an earlier definition. The deletes are queued ahead of the puts
            // from this zone's ROUTE lines, so a new route survives them.
            del(num("ROUTE%d", zone));
            del(num("ROUTE%dA", zone));
        }
        in_zone = true;
        zone_has_dest = false;
        expect_end();
    }
    // With dest at 1 in zone 0, the tokens FAX : N4989 and the comment Munich give DEST2 =
    // "FAX:N4989,0" and DESTC2 = "Munich".
    void destination() {
        zone_has_dest = true;
        static const char* const nets[] = {"FAX", "VOICE", "TELEX", "VIDEO", "PAGER"};
        next();
        bool net_ok = false;
        for (const char* n : nets)
            net_ok = net_ok || is_name(n);
        if (!net_ok) throw Fail{"FAX | VOICE | TELEX | PAGER | VIDEO"};
        std::string net = tok.text;
        next();
        if (!is_char(':')) throw Fail{":"};
        next();
        if (tok.kind != SCAN_NAME || (tok.text[0] != 'A' && tok.text[0] != 'N'))
            throw Fail{"(A | N) Number"};
        std::string number = tok.text;
        next();
        // The comma before the comment may be left out.
        if (is_char(',')) next();
        if (tok.kind != SCAN_NAME && tok.kind != SCAN_STRING) throw Fail{"comment"};
        std::string comment = tok.text;
        // Destinations are numbered through the whole input; zone_start() does not reset the
        // count, since the zone is part of the value.
        ++dest;
        put(num("DEST%d", dest), net + ":" + number + "," + std::to_string(zone));
        put(num("DESTC%d", dest), comment);
        expect_end();
    }
    // In zone 2 the first line with days 12345 and times 800-1800 gives RATE2a0 =
    // "12345,0800-1800". The days stay text, while the times are padded to four digits. The end
    // may be 2400, the start at most 2359.
    void rate() {
        if (next() != SCAN_NUMBER) throw Fail{"days of week ('123..')"};
        std::string days = tok.text;
        next();
        if (!is_char(',')) throw Fail{"comma"};
        if (next() != SCAN_NUMBER || tok.value > 2359) throw Fail{"startime  hhmm"};
        int start = tok.value;
        next();
        if (!is_char('-')) throw Fail{"-"};
        if (next() != SCAN_NUMBER || tok.value > 2400) throw Fail{"endtime  hhmm"};
        int end = tok.value;
        char value[64];
        std::snprintf(value, sizeof value, "%s,%04d-%04d", days.c_str(), start, end);
        put(num2("RATE%da%d", zone, period), value);
        // Ends the zone's list of periods after this one. A further RATE line queues its put
        // behind this delete, so two lines give put 0, delete 1, put 1, delete 2.
        del(num2("RATE%da%d", zone, period + 1));
        ++period;
        expect_end();
    }
    void route() {
        next();
        // LOCAL stores no host, so the deletes queued by zone_start() stand.
        if (is_name("LOCAL")) {
            expect_end();
            return;
        }
        if (tok.kind != SCAN_STRING) throw Fail{"Route 'hostname'"};
        put(num("ROUTE%d", zone), tok.text);
        next();
        if (is_char(',')) next();
        // The second host is optional; without it the ROUTE..A entry stays deleted.
        if (tok.kind == SCAN_END) return;
        if (tok.kind != SCAN_STRING) throw Fail{"2nd Route  'hostname'"};
        put(num("ROUTE%dA", zone), tok.text);
        expect_end();
    }
    void statement() {
        pos = 1;
        int k = next();
        if (k == SCAN_END || is_char(';') || is_char('#')) return;
        if (is_name("INT")) return prefix();
        if (is_name("ZONE")) return zone_start();
        // The zone check stands after INT and ZONE, the two statements allowed outside a zone; the
        // others below build on the current zone.
        if (!in_zone) throw Fail{"ZONE"};
        if (is_name("DEST")) return destination();
        if (is_name("RATE")) return rate();
        if (is_name("ROUTE")) return route();
        throw Fail{"Zone | Dest | Rate | Route"};
    }
};

// A line of the input, up to 999 characters, trailing blanks removed;
// false at the end of the input.
bool read_line(std::string& line) {
    line.clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n')
        if (line.size() < line_max) line += static_cast<char>(c);
    // A last line without a newline is still returned; the call after it reports the end. An empty
    // line in the middle returns true.
    if (c == EOF && line.empty()) return false;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    return true;
}

} // namespace

int main() {
    Parser p;
    // A comment needs its first character: ";" and "#" stand at the start.
    while (read_line(p.line)) {
        size_t first = p.line.find_first_not_of(" \t");
        if (first == std::string::npos || p.line[first] == ';' || p.line[first] == '#') continue;
        try {
            p.statement();
        } catch (const Fail& f) {
            // The width pos - 1 sets the caret's column: with pos at 8 it stands under the 7th
            // character.
            std::fprintf(stderr, "\nError in line:\n%s\n%*s\n%s expected\n", p.line.c_str(),
                         p.pos - 1, "^", f.expected.c_str());
            return 2;
        }
    }
    // Marks the end of the destinations: after DEST0 to DEST4 it removes DEST5, and without any
    // destination it removes DEST0.
    p.del(Parser::num("DEST%d", p.dest + 1));
    // Removes old zone names, which a shorter definition would otherwise leave behind. This must
    // run before the loop below, or it would delete the names just stored.
    for (int n = 0; n <= 99; ++n)
        o_del_config_lib(nullptr, Parser::num("ROUTEC%d", n).c_str());
    // Keep the order of the queue: several keys are deleted first and put later.
    for (const Op& op : p.ops) {
        if (op.del) {
            o_del_config_lib(nullptr, op.key.c_str()); // a missing entry is no failure
            continue;
        }
        int rc = o_put_config_lib(nullptr, op.key.c_str(), op.value.c_str());
        // The first failed put ends the run; the entries before it stay written.
        if (rc != OCL_OK) {
            std::fprintf(stderr, "error in o_put_config %d\n", rc);
            return 3;
        }
    }
    return 0;
}
