// Transfer sets and their control files.
#include "stdenv/ctlfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

void strip_trailing_blanks(std::string* s) {
    while (!s->empty() && (s->back() == ' ' || s->back() == '\r'))
        s->pop_back();
}

bool only_blanks(const char* p) {
    while (*p == ' ')
        ++p;
    return *p == '\0';
}

} // namespace

bool ctl_valid_id(const char* id) {
    size_t n = std::strlen(id);
    if (n == 0 || n > 8 || id[0] == '0') return false;
    for (size_t i = 0; i < n; ++i)
        if (!is_hex_digit(id[i])) return false;
    return true;
}

bool ctl_file_of_set(const char* name, const char* id) {
    size_t n = std::strlen(id);
    return n > 0 && std::strncmp(name, id, n) == 0 && name[n] == '.';
}

std::string ctl_kom_id(const char* name) {
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr || dot == name || std::strcmp(dot, ".kom") != 0) return "";
    return std::string(name, static_cast<size_t>(dot - name));
}

std::string ctl_transfer_name(const char* scratch, const char* name) {
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) return scratch;
    return std::string(scratch) + std::string(dot, std::min<size_t>(std::strlen(dot), 6));
}

bool ctl_valid_set_name(const char* name, const char* id) {
    size_t n = std::strlen(name);
    if (n > 14 || !ctl_file_of_set(name, id)) return false;
    const char* ext = name + std::strlen(id) + 1;
    if (*ext == '\0') return false;
    char before = '.';
    for (const char* p = ext; *p; ++p) {
        char c = *p;
        if (c == '.') {
            if (before == '.') return false; // no empty part, no ".."
        } else if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
        before = c;
    }
    return before != '.';
}

bool ctl_plain_name(const char* name) {
    return *name != '\0' && std::strchr(name, '/') == nullptr &&
           std::strchr(name, '\\') == nullptr && std::strstr(name, "..") == nullptr;
}

std::string ctl_text(const std::string& text, size_t width) {
    std::string out = width != 0 && text.size() > width ? text.substr(0, width) : text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

void CtlWriter::line(const std::string& field, size_t width) {
    text += ctl_text(field, width);
    text += '\n';
}

void CtlWriter::number(long value) {
    text += std::to_string(value);
    text += '\n';
}

void CtlWriter::hex(unsigned long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lx\n", value);
    text += buf;
}

void CtlWriter::right(long value, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*ld\n", width, value);
    text += buf;
}

bool ctl_commit(const std::string& dir, const std::string& id, const std::string& temp_name,
                const std::string& text) {
    std::string temp = dir + "/" + temp_name;
    std::string final_name = dir + "/" + id + ".kom";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == text.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), final_name.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

bool CtlReader::line(std::string* out, size_t max) {
    out->clear();
    int c = std::fgetc(file);
    if (c == EOF) {
        at_end = true;
        failed = true;
        return false;
    }
    while (c != EOF && c != '\n') {
        if (out->size() < max) out->push_back(static_cast<char>(c));
        c = std::fgetc(file);
    }
    strip_trailing_blanks(out);
    ++line_no;
    last = *out;
    return true;
}

bool CtlReader::number(long* out) {
    std::string text;
    if (!line(&text, 80)) return false;
    const char* p = text.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || !only_blanks(end)) {
        failed = true;
        return false;
    }
    *out = v;
    return true;
}

bool CtlReader::number16(short* out) {
    long v = 0;
    if (!number(&v)) return false;
    if (v < -32768 || v > 65535) {
        failed = true;
        return false;
    }
    *out = static_cast<short>(v);
    return true;
}

bool CtlReader::unsigned_number(unsigned long* out) {
    long v = 0;
    if (!number(&v)) return false;
    if (v < 0) {
        failed = true;
        return false;
    }
    *out = static_cast<unsigned long>(v);
    return true;
}

bool CtlReader::hex(unsigned long* out) {
    std::string text;
    if (!line(&text, 80)) return false;
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(p, &end, 16);
    if (end == p || errno != 0 || *p == '-' || !only_blanks(end)) {
        failed = true;
        return false;
    }
    *out = v;
    return true;
}

bool ctl_read_head(CtlReader* r, CtlHead* head, size_t host_width) {
    return r->line(&head->host, host_width) && r->line(&head->kind, 80) &&
           r->line(&head->subdir, 80);
}

void ctl_write_head(CtlWriter* w, const CtlHead& head) {
    w->line(head.host);
    w->line(head.kind);
    w->line(head.subdir);
}

bool ctl_destination_kind(const std::string& kind) {
    return kind == "alpha" || kind == "driver" || kind == "pi" || kind == "plus";
}

bool ctl_valid_subdir(const std::string& subdir) {
    return !subdir.empty() && ctl_plain_name(subdir.c_str()) && subdir != ".";
}

bool ctl_alpha_kind(const std::string& kind) {
    static const char* const kinds[] = {"empfang",    "poll",       "scan",   "weiter",
                                        "reply_dest", "reply_pass", "routing"};
    for (const char* k : kinds)
        if (kind == k) return true;
    return false;
}

void ctl_write_receive(CtlWriter* w, const CtlReceive& rec) {
    w->line(rec.userid, 10);
    w->hex(rec.status);
    w->number(rec.errstat);
    w->number(rec.pages);
    w->line(rec.comment, 30);
    w->line(rec.sender, 20);
    w->number(rec.duration);
    w->line(rec.route, 20);
    w->number(static_cast<long>(rec.time));
    if (rec.has_barcode) w->line(rec.barcode, 20);
}

bool ctl_read_receive(CtlReader* r, CtlReceive* rec) {
    bool ok = r->line(&rec->userid, 10) && r->hex(&rec->status) && r->number16(&rec->errstat) &&
              r->number16(&rec->pages) && r->line(&rec->comment, 30) && r->line(&rec->sender, 20) &&
              r->number16(&rec->duration) && r->line(&rec->route, 20) &&
              r->unsigned_number(&rec->time);
    if (!ok) return false;
    rec->has_barcode = r->line(&rec->barcode, 20);
    r->at_end = r->failed = false; // the barcode line is optional
    return true;
}

void ctl_write_scan(CtlWriter* w, const CtlScan& rec) {
    w->line(rec.userid, 10);
    w->hex(rec.status);
    w->line("");
    w->number(rec.pages);
    w->line(rec.comment, 30);
    w->line("");
    w->line("");
    w->line("");
    w->number(static_cast<long>(rec.time));
    if (rec.has_barcode) w->line(rec.barcode, 20);
}

bool ctl_read_scan(CtlReader* r, CtlScan* rec) {
    std::string ignored;
    bool ok = r->line(&rec->userid, 10) && r->hex(&rec->status) && r->line(&ignored) &&
              r->number16(&rec->pages) && r->line(&rec->comment, 30) && r->line(&ignored) &&
              r->line(&ignored) && r->line(&ignored) && r->unsigned_number(&rec->time);
    if (!ok) return false;
    rec->has_barcode = r->line(&rec->barcode, 20);
    r->at_end = r->failed = false;
    return true;
}

void ctl_write_record(CtlWriter* w, const std::vector<std::string>& fields) {
    for (const auto& f : fields)
        w->line(f);
}

std::vector<std::string> ctl_read_record(CtlReader* r, size_t max) {
    std::vector<std::string> fields;
    std::string f;
    while (r->line(&f, max))
        fields.push_back(f);
    r->at_end = r->failed = false;
    return fields;
}

void ctl_write_print(CtlWriter* w, const CtlPrint& job) {
    w->right(job.first, 12);
    w->right(job.last, 12);
    w->right(job.copies, 12);
    w->line(job.filter, 80);
    w->line(job.alpha_host, 80);
    w->number(job.topf);
}

bool ctl_read_print(CtlReader* r, CtlPrint* job) {
    return r->number16(&job->first) && r->number16(&job->last) && r->number16(&job->copies) &&
           r->line(&job->filter, 80) && r->line(&job->alpha_host, 80) && r->number16(&job->topf);
}

void ctl_write_driver(CtlWriter* w, int pages, const std::string& local_host) {
    w->line("P");
    w->number(pages);
    w->line("0");
    w->line(local_host);
    w->text += " \n"; // a single blank, as the older line program expects
    w->line("0");
    w->line("8");
    w->line("0");
}
