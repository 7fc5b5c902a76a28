// The command line of psconvert: every option at most once, in any order,
// no operands.  Each option is looked up once in a fixed order, which also
// decides which of two mixed options is named in an error.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "psconvert/psconvert.h"

namespace {

// Takes options out of argv by name, while left counts the words not yet claimed. argv itself is
// not marked: a repeated option, an unknown word or an operand keeps left above zero, which
// ps_parse_options reports at its end.
struct Parser {
    PsRun& run;
    int argc;
    char** argv;
    int left; // arguments not yet taken by an option

    // Answers the index of the first match; 0 can mean "not there" because the search starts
    // behind the program name.
    int find(const char* name) const {
        for (int i = 1; i < argc; ++i)
            if (strcmp(argv[i], name) == 0) return i;
        return 0;
    }
    bool flag(const char* name) {
        if (left <= 0 || !find(name)) return false;
        --left;
        return true;
    }
    std::optional<std::string> value(const char* name) {
        if (left <= 1) return std::nullopt;
        int at = find(name);
        if (!at) return std::nullopt;
        // An option name in the last place has no value behind it: the name counts as taken and
        // the option stays unset.
        if (at == argc - 1) {
            --left;
            return std::nullopt;
        }
        left -= 2;
        return std::string(argv[at + 1]);
    }
    // A number checked as an unsigned 32-bit value against low..high.
    void number(const char* name, long* out, uint32_t low, uint32_t high) {
        // Text without digits reads as 0, and a minus sign wraps to a large unsigned value: -paper
        // -1 becomes 4294967295, fails against 9 and is printed as <-1>. Without the option *out
        // keeps what it had.
        auto v = value(name);
        if (!v) return;
        auto n = static_cast<uint32_t>(strtol(v->c_str(), nullptr, 10));
        if (n < low || n > high) {
            fprintf(stderr, "%s %s <%d> -> <%d..%d>\n", ps_text("value_out_of_range").c_str(), name,
                    static_cast<int>(n), static_cast<int>(low), static_cast<int>(high));
            divir_exit(run, PS_ARGS);
        }
        *out = static_cast<int32_t>(n);
    }
    void set_type(const char* name, int type) {
        if (!flag(name)) return;
        // The order of the calls counts, not that of the words: -pdf -sms is reported as "sms /
        // pdf" too.
        if (run.filter != FT_UNKNOWN) mismatch(type);
        run.filter = type;
    }
    [[noreturn]] void mismatch(int type) {
        fprintf(stderr, ps_text("filter_mismatch").c_str(), filter_name(run.filter),
                filter_name(type));
        fputc('\n', stderr);
        exit(PS_ARGS);
    }
};

void file_value(std::optional<std::string>& v) {
    if (v) v = ps_file_arg(*v);
}

} // namespace

// Absolute names, with a backslash or drive letter too, stay as they are. With CURR_DIR=/home/a
// the name b.ps becomes /home/a/b.ps; without the variable it stays relative to the process's own
// directory.
std::string ps_file_arg(const std::string& name) {
    if (name.empty()) return name;
    if (name[0] == '/' || name[0] == '\\' ||
        (name.size() > 1 && isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':'))
        return name;
    const char* cur = getenv("CURR_DIR");
    if (!cur) return name;
    return std::string(cur) + "/" + name;
}

// Answers true only for -?, before any option is stored; otherwise it fills run and answers false,
// or ends the process on an error.
bool ps_parse_options(PsRun& run, int argc, char** argv) {
    Parser p{run, argc, argv, argc - 1};
    PsOptions& o = run.opt;
    if (p.find("-?")) return true;
    o.debug = p.flag("-debug") || getenv("QX_FAXDEBUG") != nullptr;
    o.infile = p.value("-infile");
    file_value(o.infile);
    if (p.flag("-pcl")) {
        run.filter = FT_PCL;
        run.pcl_env = true;
    }
    p.set_type("-sms", FT_SMS);
    p.set_type("-voice", FT_VOICE);
    p.set_type("-pdf", FT_PDF);
    p.set_type("-postscript", FT_POSTSCRIPT);
    p.set_type("-telex", FT_TELEX);
    if (p.flag("-ascii")) {
        // -ascii beside -telex, -sms or -voice is accepted and leaves that type in place.
        if (run.filter > FT_VOICE) p.mismatch(FT_ASCII);
        if (run.filter == FT_UNKNOWN) run.filter = FT_ASCII;
    }
    o.delayed = p.flag("-delayed");
    // The flag is asked for first: with the operands swapped, a given -delayed would skip the call
    // and leave -later uncounted.
    o.delayed = p.flag("-later") || o.delayed;
    o.now = p.flag("-now");
    if (o.now && o.delayed) {
        fprintf(stderr, "%s\n", ps_text("delayed_now_mix").c_str());
        exit(PS_ARGS);
    }
    o.abort = p.flag("-abort");
    // Accepted and counted, but without effect.
    p.flag("-delete");
    o.send = p.flag("-send");
    o.pageretry = p.flag("-pageretry");
    o.temporary = p.flag("-temporary");
    p.flag("-redopage");
    o.normal = p.flag("-normal");
    o.fine = p.flag("-fine");
    o.gettele = p.flag("-gettele");
    o.cutpage = p.flag("-cutpage");
    o.landscape = p.flag("-landscape");
    p.number("-paper", &o.paper, 0, 9);
    p.number("-paperid", &o.paperid, 1, 2147483647);
    p.number("-retries", &o.retries, 1, 99);
    // Both spellings are read so that both count as taken; -retry is used only while o.retries is
    // negative.
    long retry = -1;
    p.number("-retry", &retry, 1, 99);
    if (o.retries < 0) o.retries = retry;
    p.number("-gammanr", &o.gammanr, 1, 0xffffffffu);
    p.number("-priority", &o.priority, 1, 100);
    o.alphahost = p.value("-alphahost");
    o.encoding = p.value("-encoding");
    o.charset = p.value("-charset");
    if (o.encoding && o.charset) {
        fprintf(stderr, "%s\n", ps_text("encoding_charset_mix").c_str());
        exit(PS_ARGS);
    }
    o.title = p.value("-title");
    auto info = p.value("-info");
    if (!o.title) o.title = info;
    o.user = p.value("-user");
    o.logfile = p.value("-logfile");
    file_value(o.logfile);
    o.include = p.value("-include");
    file_value(o.include);
    o.sendtime = p.value("-sendtime");
    auto time = p.value("-time");
    if (!o.sendtime) o.sendtime = time;
    o.phone = p.value("-phone");
    o.phonelist = p.value("-phonelist");
    if (o.phonelist && run.filter == FT_PCL) {
        fprintf(stderr, "%s\n", ps_text("no_phonelist_with_pcl").c_str());
        exit(PS_ARGS);
    }
    file_value(o.phonelist);
    o.phonegroup = p.value("-phonegroup");
    o.display = p.value("-display");
    // For -fine -fine -phone 12 left starts at 4, loses 1 and then 2, and the remaining 1 is
    // reported.
    if (p.left != 0) {
        fprintf(stderr, ps_text("invalid_args").c_str(), p.left);
        fprintf(stderr, "\n%s\n", ps_text("ask_for_usage").c_str());
        exit(PS_ARGS);
    }
    return false;
}
