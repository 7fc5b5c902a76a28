// The base document, the send document built from it (a merged copy with a
// background, a banner page in front) and the conversions that make pages.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.h"
#include "jobsend.h"
#include "proto/alpha_clnt.h"
#include "proto/alpha_doklib.h"

// Builds the send document from the base document and the current options, with everything shared
// through st. st.o_dok is the base; st.dok is either that same document or a separate merged copy,
// and st.merged holds the background the copy was made with, 0 if there is none. Failures in
// merging or in the banner give a warning and leave a document without them; only a banner
// converter that cannot be started leads to ende(). A converter runs as a child process and hands
// back its result as a pool id in the log file, which checklogfile() reads and empties.
extern char** environ;

namespace jobsend {

namespace {

const char* U() {
    return st.login.c_str();
}

// The warning is used as the format string and has to contain exactly one %ld, for the faxid.
void del_pool(long faxid, const char* warning) {
    if (acmd_ok(a_del_dok_lib(st.clnt, U(), 2, faxid, 1)) != 0) fprintf(stderr, warning, faxid);
}

// The environment of a child: ours with the extra entries in front.
std::vector<char*> child_env(const std::vector<std::string>& extra) {
    // The pointers lead into the strings of extra and environ; nothing is copied, so extra has to
    // outlive the spawn.
    std::vector<char*> env;
    for (const std::string& e : extra)
        env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& x : extra) {
            size_t eq = x.find('=');
            // Compares the name including its "=": for FAXROOT=/x that is eight characters, so
            // FAXROOTS=/y is not taken for the same variable. Each extra entry needs its "=".
            if (strncmp(*e, x.c_str(), eq + 1) == 0) replaced = true;
        }
        if (!replaced) env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

// As in child_env(), the pointers are valid only as long as argv lives unchanged.
std::vector<char*> args_of(const std::vector<std::string>& argv) {
    std::vector<char*> v;
    for (const std::string& a : argv)
        v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// Gives the exit code, or 128 plus the signal number for a child that was killed, so 137 for
// signal 9, or -1 if waiting failed. A wait interrupted by a signal is taken up again.
int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void merge_failed(const char* step, int page) {
    fprintf(stderr, "Warning: Error in %s, page %d;\n document unmerged.\n", step, page);
}

// Builds the merged copy page by page; false after the first failing page
// (its warning written).
bool merge_pages() {
    for (int i = 1; i <= st.o_pages; ++i) {
        a_get_pageb_o page{};
        if (acmd_ok(a_get_pageb_lib(st.clnt, U(), 2, st.o_dok, i, 0, 0, 2147483647L, &page))) {
            merge_failed("a_get_pageb", i);
            return false;
        }
        CompBitmap* cbm = bm_CreateCompBitmapFromData(
            reinterpret_cast<unsigned char*>(page.data.page_dat_val), page.data.page_dat_len);
        if (!cbm) {
            a_get_pageb_free(&page);
            merge_failed("bm_CreateCompBitmapFromData", i);
            return false;
        }
        // The compressed bitmap now owns the page data and releases it when deleted, so the
        // pointer is cleared here. In the failure branch above the page still owned the data and
        // had to free it.
        page.data.page_dat_val = nullptr;
        if (cbm->length <= 0) {
            bm_DeleteCompBitmap(cbm);
            merge_failed("cbm_is_empty", i);
            return false;
        }
        // The background is merged into the uncompressed bitmap in place, so each page is
        // expanded, merged and compressed again before it is stored.
        Bitmap* bm = bm_CreateBitmapFromCompBitmap(cbm);
        bm_DeleteCompBitmap(cbm);
        if (!bm) {
            merge_failed("bm_CreateBitmapFromCompBitmap", i);
            return false;
        }
        if (int rc = acmd_ok(a_merge_paper_lib(st.clnt, U(), bm, st.opt.mergeid))) {
            bm_DeleteBitmap(bm);
            fprintf(stderr, "Warning: Pool dokument %ld not available, errorcode = %d.\n",
                    st.opt.mergeid, rc);
            merge_failed("a_merge_paper_lib", i);
            return false;
        }
        cbm = bm_CreateCompBitmapFromBitmap(bm);
        bm_DeleteBitmap(bm);
        if (!cbm) {
            merge_failed("bm_CreateCompBitmapFromBitmap", i);
            return false;
        }
        int rc = acmd_ok(a_put_page_data_lib(st.clnt, U(), st.dok, i, 0,
                                             reinterpret_cast<const char*>(cbm->data),
                                             cbm->length, 0));
        // Only after the call above, which still reads cbm->data.
        bm_DeleteCompBitmap(cbm);
        if (rc) {
            merge_failed("a_put_page_data_lib", i);
            return false;
        }
    }
    return true;
}

void drop_merged_copy() {
    // Without the comparison the base document itself would be deleted whenever no copy exists.
    if (st.dok && st.dok != st.o_dok) del_pool(st.dok, "Warning: Pooldokument %ld not deleted.\n");
    st.dok = st.o_dok;
    st.pages = st.o_pages;
    st.merged = 0;
}

} // namespace

void make_o_dok() {
    long faxid = 0;
    // Whatever a failed call left in faxid is discarded; 0 stands for "no document", and the
    // caller has to test for it.
    if (acmd_ok(a_mk_dok_lib(st.clnt, U(), &faxid))) faxid = 0;
    st.o_dok = faxid;
    st.o_pages = 0;
}

// Takes an existing pool document as the base, with the page count from its record. The send
// document st.dok is left as it is.
void set_o_dok(long faxid) {
    a_p_rec r{};
    if (acmd_ok(a_get_p_rec_lib(st.clnt, U(), faxid, &r))) {
        fprintf(stderr, "Warning: Error in a_get_p_rec faxid %ld\n", faxid);
        st.o_dok = 0;
        st.o_pages = 0;
        return;
    }
    st.o_dok = faxid;
    st.o_pages = r.seiten;
}

// Overwrites st.dok, so an earlier copy has to be dropped first or its id is lost.
void make_dok() {
    long faxid = 0;
    if (acmd_ok(a_mk_dok_lib(st.clnt, U(), &faxid))) faxid = 0;
    st.dok = faxid;
    st.pages = 0;
}

void merge_dok() {
    if (st.opt.mergeid == 0) {
        drop_merged_copy();
        return;
    }
    // The copy with this background exists already. With mergeid 7 twice the second call ends
    // here; a change to 9 deletes the copy and builds a new one, and 0 goes back to the base.
    if (st.opt.mergeid == st.merged && st.dok) return;
    drop_merged_copy();
    make_dok();
    if (!st.dok) {
        fputs("Warning: Merged dokument not created.\n", stderr);
        st.dok = st.o_dok;
        st.pages = st.o_pages;
        return;
    }
    if (!merge_pages()) {
        // Removes the half-filled copy and sets st.merged to 0, so the next call tries again.
        drop_merged_copy();
        return;
    }
    // Set only once all pages are stored, because the test above takes it as proof of a complete
    // copy.
    st.merged = st.opt.mergeid;
    st.pages = st.o_pages;
}

void make_banner() {
    if (st.banner.empty()) return;
    std::vector<std::string> argv = {"conv_text", "-logfile", st.logfile};
    if (st.opt.paperid)
        argv.insert(argv.end(), {"-paperid", std::to_string(st.opt.paperid)});
    else
        argv.insert(argv.end(), {"-paper", std::to_string(st.opt.paper)});
    int fds[2];
    pid_t pid = 0;
    posix_spawn_file_actions_t fa;
    bool started = false;
    // Close-on-exec keeps the writing end out of the child, which would otherwise hold its own
    // input open and never see the end. The copy made on descriptor 0 does not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
        std::vector<char*> args = args_of(argv);
        std::vector<char*> env = child_env({});
        started = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data()) == 0;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[0]);
        if (!started) close(fds[1]);
    }
    if (!started) {
        fprintf(stderr, "Can't open pipe '%s'\n", command_text(argv).c_str());
        ende(5);
    }
    FILE* p = fdopen(fds[1], "w");
    fputs("#LPI 4##8#", p);
    for (int i = 0; i < 20; ++i)
        fputs("\n", p);
    for (const BannerLine& b : st.banner) {
        if (b.right.empty())
            fprintf(p, "%s\n", b.left.c_str());
        else
            fprintf(p, "%15s: #BOLD_ON#%-48s#BOLD_OFF#\n", b.left.c_str(), b.right.c_str());
    }
    // Closing the pipe ends the converter's input. It has to come before the wait, or both
    // processes would wait for each other.
    fclose(p);
    wait_child(pid);
    // Emptied whether the conversion worked or not; a later call without new lines does nothing.
    st.banner.clear();
    long faxid = checklogfile();
    if (!faxid) return;
    // The first banner gets a new page in front, which counts in st.pages. A later one finds
    // st.banner_page set and is copied over page 1.
    if (!st.banner_page) {
        if (acmd_ok(a_ins_page_lib(st.clnt, U(), st.dok, 1))) {
            fputs("Warning: error in a_ins_page: no banner page.\n", stderr);
            del_pool(faxid, "Warning: banner page faxid =%ld not deleted.\n");
            return;
        }
        st.banner_page = true;
        ++st.pages;
    }
    if (acmd_ok(a_cp_page_lib(st.clnt, U(), 2, faxid, 1, st.dok, 1)))
        fputs("Warning: banner page not copied.\n", stderr);
    // The converter's document was only a carrier for the page and goes whether the copy succeeded
    // or not.
    del_pool(faxid, "Warning: banner page faxid =%ld not deleted.\n");
}

void drop_banner() {
    if (!st.banner_page) return;
    if (acmd_ok(a_del_page_lib(st.clnt, U(), st.dok, 1)))
        fputs("Warning: Old banner not deleted.\n", stderr);
    else
        --st.pages;
    // The flag is cleared even if the deletion failed, while st.pages goes down only when the page
    // is really gone.
    st.banner_page = false;
}

int run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args = args_of(argv);
    std::vector<char*> e = child_env(env);
    pid_t pid = 0;
    // posix_spawnp() returns its error instead of setting errno, so it is copied there for the
    // caller. A result of -1 can also come from a failed wait.
    if (int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), e.data())) {
        errno = rc;
        return -1;
    }
    return wait_child(pid);
}

// Joins the words with blanks and without quoting, which serves for messages: an argument that
// contains a blank looks like two.
std::string command_text(const std::vector<std::string>& argv) {
    std::string s;
    for (const std::string& a : argv)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

// Expects the log to begin with the id, so "POOLID 4711" gives 4711. 0 means that none was found.
// Emptying the log afterwards keeps the next conversion from being credited with this id if it
// writes nothing.
long checklogfile() {
    FILE* f = fopen(st.logfile.c_str(), "r");
    if (!f) {
        fprintf(stderr, "logfile not found: %s\n", st.logfile.c_str());
        return 0;
    }
    long faxid = 0;
    bool found = fscanf(f, "POOLID %ld", &faxid) == 1;
    fclose(f);
    if (!found) {
        fputs("poolid not found\n", stderr);
        return 0;
    }
    // The log stays ours for the next conversion, emptied.
    if (FILE* t = fopen(st.logfile.c_str(), "w")) fclose(t);
    return faxid;
}

// Makes a relative name absolute: a.txt in /tmp becomes /tmp/a.txt. Names that begin with a slash,
// a backslash or a drive letter and colon stay as they are; an empty name gives the directory with
// a slash at its end.
std::string fix_path(const std::string& name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return name;
    // The cast is needed because isalpha() is undefined for negative values, which a plain char
    // may have.
    if (name.size() >= 2 && isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return name;
    char cwd[4096];
    // Fails if the directory was removed or its path does not fit the buffer; the name then stays
    // relative.
    if (!getcwd(cwd, sizeof cwd)) return name;
    return std::string(cwd) + "/" + name;
}

} // namespace jobsend
