#include "proto/alpha_cmdlib.h"

#include <signal.h>
#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "proto/alpha_clnt.h"
#include "proto/initapp.h"

namespace {

constexpr long DEFAULT_LIST_BLOCK = 50;

// A positive number from alpha's configuration, once per process.
struct CachedSize {
    bool fetched = false;
    long value = 0;
};

int config_size(CLIENT* clnt, const char* name, long fallback, CachedSize* cache, long* size) {
    if (cache->fetched) {
        *size = cache->value;
        return 0;
    }
    cache->fetched = true;
    cache->value = fallback;
    a_get_config_i rq{};
    my_strncpy(rq.name, name, 10);
    rq.rq_type = 0;
    int rc = 0;
    char* r = clnt ? a_get_config_1(&rq, clnt) : nullptr;
    if (!r) {
        rc = 2;
    } else if (!r[0]) {
        rc = 25;
    } else {
        long v = 0;
        if (sscanf(r, "%ld", &v) != 1 || v <= 0)
            rc = 24;
        else
            cache->value = v;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_str80), r);
    }
    *size = cache->value;
    return rc;
}

CachedSize journal_cache, phone_cache, transport_cache;

} // namespace

int a_get_journalblk(CLIENT* clnt, long* size) {
    return config_size(clnt, "JOURNALBLK", DEFAULT_LIST_BLOCK, &journal_cache, size);
}

int a_get_phoneblk(CLIENT* clnt, long* size) {
    return config_size(clnt, "PHONEBOOKB", DEFAULT_LIST_BLOCK, &phone_cache, size);
}

int a_req_blk_anz(CLIENT* clnt, xdrproc_t encoder, size_t record_size, long* count) {
    bool backward = *count < 0;
    long n = backward ? -*count : *count;
    // The size of one record coded with every text at full length.
    std::vector<char> record(record_size, ' ');
    char buffer[4096];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    long size = 4;
    if (encoder(&xdrs, record.data())) size += static_cast<long>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    long answer = n > (LONG_MAX - 36) / size || n * size > INT_MAX - 36 ? INT_MAX : 36 + n * size;
    bool udp = strcasecmp(rpc_transport(), "udp") == 0;
    long block = 0;
    int rc = config_size(clnt, udp ? "UDPBLKSIZE" : "TCPBLKSIZE", udp ? 1488 : 8192,
                         &transport_cache, &block);
    if (block < answer) {
        n = (block - 36) / size;
        if (n < 1) n = 1;
    }
    *count = backward ? -n : n;
    return rc;
}

int a_clear_tebu_lib(CLIENT* clnt, const char* userid, const char* host, const char* tbuchid) {
    if (int rc = a_clnt(&clnt)) return rc;
    for (;;) {
        o_get_tebul_ll_i rq{};
        my_strncpy(rq.userh, host ? host : "", 35);
        my_strncpy(rq.useru, userid ? userid : "", 10);
        my_strncpy(rq.tbuchid, tbuchid ? tbuchid : "", 10);
        rq.selection = 6;
        rq.count = 20;
        o_get_tebul_ll_o* r = a_get_tebul_ll_1(&rq, clnt);
        if (!r) return 16;
        if (!r->list) {
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_tebul_ll_o), reinterpret_cast<char*>(r));
            return 0;
        }
        // The answer is the stub's own and the next call overwrites it.
        std::vector<std::string> ids;
        for (o_tebul_ll* e = r->list; e; e = e->next)
            ids.emplace_back(e->rec.telid);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_tebul_ll_o), reinterpret_cast<char*>(r));
        int deleted = 0;
        for (const std::string& id : ids) {
            o_del_tebul_i del{};
            my_strncpy(del.userh, rq.userh, 35);
            my_strncpy(del.useru, rq.useru, 10);
            my_strncpy(del.tbuchid, rq.tbuchid, 10);
            my_strncpy(del.telid, id.c_str(), 10);
            bool_t* d = a_del_tebul_1(&del, clnt);
            if (!d) return 16;
            if (*d) deleted++;
        }
        // Entries alpha refuses to delete would be listed again for ever.
        if (deleted == 0) return 34;
    }
}

namespace {

const char* text_net_option(int nettype) {
    switch (nettype) {
    case 2:
        return "-telex";
    case 4:
        return "-voice";
    case 6:
        return "-sms";
    }
    return nullptr;
}

// Writes all bytes; a pipe that takes none or is closed is a failure.
bool write_all(FILE* pipe, const char* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        size_t n = fwrite(data + done, 1, length - done, pipe);
        if (n == 0) return false;
        done += n;
    }
    return fflush(pipe) == 0;
}

int send_text(a_sende_i* rq, CLIENT* clnt) {
    const a_s_rec& s = rq->s;
    const char* net = text_net_option(s.nettype);
    if (!net) return 3;
    a_get_inf_i inf{};
    my_strncpy(inf.userid, username(), 10);
    inf.topf = 2;
    inf.faxid = rq->poolfaxid;
    a_get_inf_o* pages = a_get_inf_1(&inf, clnt);
    if (!pages) return 3;
    int count = pages->count < 0 ? 0 : pages->count > 1000 ? 1000 : pages->count;
    std::vector<int> flags(pages->pageflags, pages->pageflags + count);
    int text_pages = 0;
    for (int w : flags)
        if (w & 0x50) text_pages++;
    if (text_pages == 0) return 2;

    long prio = static_cast<long>(s.prio) * 100 / 32767;
    if (prio <= 0) prio = 1;
    std::string number = s.empfnr, comment = s.comment, priority = std::to_string(prio),
                retry = std::to_string(s.sollrepc);
    const char* argv[] = {"conv_text",
                          "-delete",
                          "-temporary",
                          net,
                          "-phone",
                          number.c_str(),
                          s.nachtkz ? "-later" : "-now",
                          "-priority",
                          priority.c_str(),
                          "-info",
                          comment.c_str(),
                          "-charset",
                          "english_us.8859",
                          "-retry",
                          retry.c_str(),
                          nullptr};
    // A launcher that ends early must fail the write, not the process.
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    FILE* pipe = nullptr;
    int ok = 0;
    open_pipe_argv(&pipe, argv, 1, &ok);
    int rc = ok ? 0 : 3;
    for (size_t i = 0; rc == 0 && i < flags.size(); i++) {
        if (!(flags[i] & 0x50)) continue;
        a_get_page_i pg{};
        my_strncpy(pg.userid, username(), 10);
        pg.topf = 2;
        pg.faxid = rq->poolfaxid;
        pg.page = static_cast<short>(i + 1);
        pg.pagecode = (flags[i] & 0x10) ? 4 : 6;
        page_dat* data = a_get_page_1(&pg, clnt);
        if (!data) {
            rc = 3;
            break;
        }
        if (!write_all(pipe, data->page_dat_val, data->page_dat_len)) rc = 3;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(data));
    }
    if (pipe) close_pipe(&pipe, &ok);
    sigaction(SIGPIPE, &before, nullptr);
    if (rc != 0) return rc;
    return text_pages == static_cast<int>(flags.size()) ? 0 : 1;
}

} // namespace

int AplInt_Put_A_a_sende_i(a_sende_i* rq, CLIENT* clnt) {
    if (rq->s.nettype != 1) return send_text(rq, clnt);
    int* r = a_sende_1(rq, clnt);
    if (!r) {
        clnt_perror(clnt, "a_sende_1");
        return 3;
    }
    return *r ? 0 : 3;
}
