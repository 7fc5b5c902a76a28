// sfftool: the SFF streams from the command line.
//   sfftool wrap [--normal] PAGE... > out.sff   pages of SFF line records
//                                               into one SFF document
//   sfftool unwrap FILE PREFIX                  an SFF document into pages of
//                                               line coding PREFIX.1, PREFIX.2 ...
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qxtrace.h"
#include "sff.h"
#include "sim/drvhost/drvsim.h"

using drvsim::MemPageStream;
using drvsim::Page;

namespace {

int usage() {
    std::fprintf(stderr, "usage: sfftool wrap [--normal] PAGE... > out.sff\n"
                         "       sfftool unwrap FILE PREFIX\n");
    return 35;
}

int fail(uint32_t rc) {
    std::fprintf(stderr, "sfftool: %s\n", ErrObj(rc).GetStr());
    return 1;
}

int wrap(int argc, char** argv) {
    int fine = 1;
    std::vector<Page> pages;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--normal") == 0) {
            fine = 0;
            continue;
        }
        Page p;
        if (!drvsim::PageFromFile(argv[i], QXPAGE_FAX, fine, &p)) {
            std::fprintf(stderr, "sfftool: cannot read %s\n", argv[i]);
            return 1;
        }
        pages.push_back(std::move(p));
    }
    if (pages.empty()) return usage();
    MemPageStream source(pages);
    MH2SFFRdStream sff(&source);
    std::vector<Page> out;
    uint32_t rc = drvsim::ReadAllPages(&sff, &out);
    if (rc != 0) return fail(rc);
    for (const Page& p : out)
        if (std::fwrite(p.bytes.data(), 1, p.bytes.size(), stdout) != p.bytes.size()) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int unwrap(const char* file, const std::string& prefix) {
    Page doc;
    if (!drvsim::ReadFile(file, &doc.bytes)) {
        std::fprintf(stderr, "sfftool: cannot read %s\n", file);
        return 1;
    }
    SFF2MHRdStream s(new MemPageStream({doc}), 4096, 4096, 30000);
    uint32_t rc = s.Create();
    std::vector<Page> pages;
    if (rc == 0) rc = drvsim::ReadAllPages(&s, &pages);
    if (rc != 0) return fail(rc);
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string name = prefix + "." + std::to_string(i + 1);
        if (!drvsim::WriteFile(name, pages[i].bytes.data(), pages[i].bytes.size())) {
            std::fprintf(stderr, "sfftool: cannot write %s\n", name.c_str());
            return 1;
        }
        std::printf("%s %s\n", name.c_str(), pages[i].head.dwFine ? "fine" : "normal");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    drvsim::StdioSession session(stderr, 1);
    g_pSession = &session;
    int rc;
    if (argc >= 3 && std::strcmp(argv[1], "wrap") == 0)
        rc = wrap(argc, argv);
    else if (argc == 4 && std::strcmp(argv[1], "unwrap") == 0)
        rc = unwrap(argv[2], argv[3]);
    else
        rc = usage();
    g_pSession = nullptr;
    return rc;
}
