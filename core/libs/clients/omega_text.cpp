#include "clients/omega_text.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "clients/text_form.h"

using namespace textform;

void fprint_o_alpha(FILE* file, const o_alpha* r, const char* sep) {
    Out o{file, sep};
    o.text(r->alphaid, 35);
    o.text(r->net, 10);
    o.text(r->comment, 30);
    o.end();
}

int frd_o_alpha(FILE* f, o_alpha* r) {
    return text(f, r->alphaid) && text(f, r->net) && text(f, r->comment) ? 1 : 0;
}

void fprint_o_theta(FILE* file, const o_theta* r, const char* sep) {
    Out o{file, sep};
    o.text(r->thetaid, 35);
    o.end();
}

void fprint_o_pi(FILE* file, const o_pi* r, const char* sep) {
    Out o{file, sep};
    o.text(r->piid, 35);
    o.text(r->net, 10);
    o.end();
}

void fprint_o_faxg(FILE* file, const o_faxg* r, const char* sep) {
    Out o{file, sep};
    o.text(r->typeid_, 10);
    o.text(r->comment, 30);
    o.u16(5, r->linesmin);
    o.u16(5, r->linesmax);
    o.hex(8, r->hwfeat);
    o.hex(8, r->postfeat);
    o.end();
}

int frd_o_faxg(FILE* f, o_faxg* r) {
    return text(f, r->typeid_) && text(f, r->comment) && u16(f, &r->linesmin) &&
                   u16(f, &r->linesmax) && x32(f, &r->hwfeat) && x32(f, &r->postfeat)
               ? 1
               : 0;
}

void fprint_o_faxl(FILE* file, const o_faxl* r, const char* sep) {
    Out o{file, sep};
    o.text(r->lineid, 10);
    o.text(r->thetaid, 35);
    o.text(r->alphaid, 35);
    o.text(r->typid, 10);
    o.s16(5, r->linenr);
    o.text(r->boxid, 10);
    o.text(r->localtsi, 20);
    o.hex(8, r->postconf);
    o.text(r->getamt, 10);
    o.hex(8, r->hwallow);
    o.hex(8, r->res);
    o.text(r->comment, 30);
    o.text(r->reserveh, 35);
    o.text(r->reserveu, 10);
    o.u16(5, r->timeout);
    o.text(r->device, 30);
    o.u16(5, r->pagewait);
    o.text(r->headline, 80);
    o.end();
}

int frd_o_faxl(FILE* f, o_faxl* r) {
    return text(f, r->lineid) && text(f, r->thetaid) && text(f, r->alphaid) && text(f, r->typid) &&
                   u16(f, &r->linenr) && text(f, r->boxid) && text(f, r->localtsi) &&
                   x32(f, &r->postconf) && text(f, r->getamt) && x32(f, &r->hwallow) &&
                   x32(f, &r->res) && text(f, r->comment) && text(f, r->reserveh) &&
                   text(f, r->reserveu) && u16(f, &r->timeout) && text(f, r->device) &&
                   u16(f, &r->pagewait) && text(f, r->headline)
               ? 1
               : 0;
}

void fprint_o_printer(FILE* file, const o_printer* r, const char* sep) {
    Out o{file, sep};
    o.text(r->printid, 10);
    o.text(r->comment, 30);
    o.u16(5, r->typ);
    o.text(r->piid, 35);
    o.text(r->lpfilter, 80);
    o.u16(5, r->paper);
    o.u16(5, r->pgsplit);
    o.end();
}

int frd_o_printer(FILE* f, o_printer* r) {
    return text(f, r->printid) && text(f, r->comment) && u16(f, &r->typ) && text(f, r->piid) &&
                   text(f, r->lpfilter) && u16(f, &r->paper) && u16(f, &r->pgsplit)
               ? 1
               : 0;
}

void fprint_o_user(FILE* file, const o_user* r, const char* sep) {
    Out o{file, sep};
    o.text(r->alphaid, 35);
    o.text(r->userid, 10);
    o.text(r->name, 30);
    o.text(r->vertreth, 35);
    o.text(r->vertretu, 10);
    o.jn(r->kopie);
    o.text(r->barcode, 20);
    o.udec("%5lu", static_cast<unsigned short>(r->prio));
    o.end();
}

void fprint_o_groupl(FILE* file, const o_groupl* r, const char* sep) {
    Out o{file, sep};
    o.text(r->groupid, 10);
    o.text(r->alphaid, 35);
    o.text(r->userid, 10);
    o.end();
}

void fprint_o_muser(FILE* file, const o_muser* r, const char* sep) {
    Out o{file, sep};
    o.text(r->mailaddr, 80);
    o.text(r->lineid, 10);
    o.dec("%-15ld", r->lastacc);
    o.end();
}

void fprint_o_gwuser(FILE* file, const o_gwuser* r, const char* sep) {
    Out o{file, sep};
    if (r->vers == 0) {
        const o_gwuser_v0& u = r->o_gwuser_u.v0;
        o.text(u.gw_type, 10);
        o.text(u.mailaddr, 80);
        o.text(u.lineid, 10);
        o.dec("%-15ld", u.lastacc);
    } else {
        const o_gwuser_v1& u = r->o_gwuser_u.v1;
        o.text(u.gw_type, 10);
        o.text(u.mailaddr, 80);
        o.text(u.lineid, 20);
        o.dec("%-15ld", u.lastacc);
    }
    o.end();
}

int frd_o_gwuser(FILE* f, o_gwuser* r) {
    unsigned short version;
    if (!frdline_hu(f, &version)) return 0;
    if (version == 0) {
        r->vers = 0;
        o_gwuser_v0& u = r->o_gwuser_u.v0;
        return text(f, u.gw_type) && text(f, u.mailaddr) && text(f, u.lineid) ? 1 : 0;
    }
    if (version == 1) {
        r->vers = 1;
        o_gwuser_v1& u = r->o_gwuser_u.v1;
        return text(f, u.gw_type) && text(f, u.mailaddr) && text(f, u.lineid) ? 1 : 0;
    }
    return 0;
}

void fprint_o_reply_addr(FILE* file, const o_reply_addr* r, const char* sep) {
    Out o{file, sep};
    const o_reply_addr_v0& u = r->o_reply_addr_u.v0;
    o.next();
    fprintf(file, "%-5hu", static_cast<unsigned short>(u.nettype));
    o.text(u.tsi, 20);
    o.text(u.userid, 10);
    o.text(u.alphaid, 35);
    o.text(u.phone, 30);
    o.jn(u.barred);
    o.dec("%-6ld", u.match);
    o.dec("%-15ld", u.count);
    o.dec("%-15ld", u.lastaccess);
    o.end();
}

void fprint_o_route(FILE* file, const o_route* r, const char* sep) {
    Out o{file, sep};
    o.text(r->routeid, 10);
    o.text(r->comment, 30);
    o.text(r->lineid, 10);
    o.text(r->absender, 20);
    o.text(r->alphaid, 35);
    o.text(r->userid, 10);
    o.text(r->groupid, 10);
    o.end();
}

namespace {

template <class R> void print_route_new(Out& o, const R& r, int line_width) {
    o.text(r.routeid, 10);
    o.text(r.comment, 30);
    o.text(r.lineid, line_width);
    o.text(r.absender, 20);
    o.text(r.alphaid, 35);
    o.text(r.userid, 10);
    o.text(r.groupid, 10);
    o.text(r.pollalphaid, 35);
    o.dec("%-10ld", r.pollfaxid);
    o.end();
}

template <class P> void print_perms(Out& o, const P& perms) {
    for (int i = 0; i < 3; i++) {
        o.next();
        fprintf(o.f, "%2hx", static_cast<unsigned short>(static_cast<unsigned char>(perms[i])));
    }
}

template <class P> bool read_perms(FILE* f, P& perms) {
    for (int i = 0; i < 3; i++) {
        unsigned char b;
        if (!frdline_bx(f, &b)) return false;
        perms[i] = static_cast<char>(b);
    }
    return true;
}

} // namespace

void fprint_o_route_new(FILE* file, const o_route_new* r, const char* sep) {
    Out o{file, sep};
    if (r->vers == 0)
        print_route_new(o, r->o_route_new_u.v0, 10);
    else if (r->vers == 1)
        print_route_new(o, r->o_route_new_u.v1, 20);
}

void fprint_o_tebu(FILE* file, const o_tebu* r, const char* sep) {
    Out o{file, sep};
    o.text(r->tbuchid, 10);
    o.text(r->comment, 30);
    o.text(r->ownerh, 35);
    o.text(r->owneru, 10);
    o.text(r->ownerg, 10);
    print_perms(o, r->perms);
    o.dec("%2ld", r->tbtyp);
    for (const auto& p : r->par)
        o.text(p, 30);
    o.text(r->sdcmd, 80);
    o.text(r->listhead, 80);
    o.end();
}

int frd_o_tebu(FILE* f, o_tebu* r) {
    if (!(text(f, r->tbuchid) && text(f, r->comment) && text(f, r->ownerh) && text(f, r->owneru) &&
          text(f, r->ownerg) && read_perms(f, r->perms) && u16(f, &r->tbtyp)))
        return 0;
    for (auto& p : r->par)
        if (!text(f, p)) return 0;
    return text(f, r->sdcmd) && text(f, r->listhead) ? 1 : 0;
}

void fprint_o_tebul(FILE* file, const o_tebul* r, const char* sep) {
    Out o{file, sep};
    o.text(r->tbuchid, 10);
    o.text(r->telid, 10);
    o.text(r->comment, 30);
    o.text(r->tsi, 20);
    o.text(r->phone, 30);
    o.jn(r->intern);
    o.u16(5, r->nettype);
    o.end();
}

int frd_o_tebul(FILE* f, o_tebul* r) {
    return text(f, r->tbuchid) && text(f, r->telid) && text(f, r->comment) && text(f, r->tsi) &&
                   text(f, r->phone) && flag(f, &r->intern) && u16(f, &r->nettype)
               ? 1
               : 0;
}

void fprint_o_tele(FILE* file, const o_tele* r, const char* sep) {
    Out o{file, sep};
    o.text(r->telid, 10);
    o.text(r->comment, 30);
    o.text(r->tsi, 20);
    o.text(r->phone, 30);
    o.jn(r->intern);
    o.u16(5, r->nettype);
    o.end();
}

void fprint_o_tgroup(FILE* file, const o_tgroup* r, const char* sep) {
    Out o{file, sep};
    o.text(r->groupid, 10);
    o.text(r->comment, 30);
    o.text(r->ownerh, 35);
    o.text(r->owneru, 10);
    o.text(r->ownerg, 10);
    print_perms(o, r->perms);
    o.end();
}

int frd_o_tgroup(FILE* f, o_tgroup* r) {
    return text(f, r->groupid) && text(f, r->comment) && text(f, r->ownerh) && text(f, r->owneru) &&
                   text(f, r->ownerg) && read_perms(f, r->perms)
               ? 1
               : 0;
}

void fprint_o_tgroupl(FILE* file, const o_tgroupl* r, const char* sep) {
    Out o{file, sep};
    o.text(r->groupid, 10);
    o.text(r->tbuchid, 10);
    o.text(r->telid, 10);
    o.end();
}

int frd_o_tgroupl(FILE* f, o_tgroupl* r) {
    return text(f, r->groupid) && text(f, r->tbuchid) && text(f, r->telid) ? 1 : 0;
}

int hostcheck(const char* host) {
    if (!host || !*host) return 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0) return 0;
    freeaddrinfo(found);
    return 1;
}
