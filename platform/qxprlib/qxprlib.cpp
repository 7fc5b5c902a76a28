// qxprlib.so: office documents (and whatever else LibreOffice opens) into
// fax pages.  LibreOffice, run headless with a profile of its own, prints
// the file as PDF; poppler's pdftoppm renders each page in one bit at the
// fax paper's size; the pages go into the pool document through the
// caller's alpha handle.  Settings from the environment:
//   QXPRLIB_OFFICE   the office program (default soffice on the search path)
//   QXPRLIB_TIMEOUT  seconds the office program may take (default 120);
//                    after that the conversion ends with the time-out code.
#include "qxprlib.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "qxprpages.h"

extern char** environ;

namespace {

// A handle of its own per caller; the conversion keeps no state in it.
struct Printer {};

// The program's exit status (128 and the signal when one ended it); -2
// when it ran past the deadline (it and its children are killed), -1 when
// it did not start.  Started here, not through the os layer, for its own
// environment and its standard input and output on /dev/null.
int run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
        int seconds) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& x : extra_env)
            replaced = replaced || strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
        if (!replaced) env_text.push_back(*e);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&at, 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, &at, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    if (rc != 0) return -1;
    int status = 0;
    uint32_t ms = static_cast<uint32_t>(std::min(seconds, 4000000)) * 1000u;
    if (OSProcessWait(pid, ms, &status)) return status;
    if (errno != ETIMEDOUT) return -1;
    OSProcessGroupSignal(pid, SIGKILL);
    OSProcessWait(pid, OS_INFINITE, &status);
    return -2;
}

void remove_tree(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            std::string p = path + "/" + e->d_name;
            struct stat st {};
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(p);
            else
                unlink(p.c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

// A binary portable bitmap (P4) into a page bitmap; null when it is none.
Bitmap* read_pbm(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    int w = 0, h = 0;
    char magic[3] = "";
    Bitmap* bm = nullptr;
    if (fscanf(f, "%2s %d %d", magic, &w, &h) == 3 && !strcmp(magic, "P4") && w > 0 && h > 0 &&
        w <= 20000 && h <= 30000 && fgetc(f) != EOF)
        bm = bm_CreateBitmap(w, h);
    if (bm) {
        int stride = bm_stride(bm);
        for (int y = 0; y < h && bm; ++y) {
            unsigned char* row = bm_row(bm, y);
            if (fread(row, 1, static_cast<size_t>(stride), f) != static_cast<size_t>(stride)) {
                bm_DeleteBitmap(bm);
                bm = nullptr;
                break;
            }
            // PBM puts the leftmost pixel into the highest bit.
            for (int x = 0; x < stride; ++x)
                row[x] = bm_InvByte[row[x]];
        }
    }
    fclose(f);
    return bm;
}

int timeout_seconds() {
    const char* t = getenv("QXPRLIB_TIMEOUT");
    int s = t ? atoi(t) : 0;
    return s > 0 ? s : 120;
}

} // namespace

extern "C" int32_t QXOpenPrinter(QXPRINTER* printer) {
    if (!printer) return QX_E_SYSTEM(87);
    *printer = new (std::nothrow) Printer;
    return *printer ? 0 : QX_E_SYSTEM(QX_ERROR_NOT_ENOUGH_MEMORY);
}

extern "C" int32_t QXClosePrinter(QXPRINTER* printer) {
    if (printer) {
        delete static_cast<Printer*>(*printer);
        *printer = nullptr;
    }
    return 0;
}

extern "C" int32_t QXPrintDocument(QXPRINTER printer, const char* file, CLIENT* alpha, long,
                                   const QXLOGIN* login, long pooldoc, long* result, int, int) {
    if (result) *result = 0;
    if (!printer || !file || !alpha || !login || pooldoc <= 0) return QX_E_SYSTEM(87);
    if (access(file, R_OK) != 0) return QX_E_SYSTEM(QX_ERROR_FILE_NOT_FOUND);
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qxprlibXXXXXX";
    if (!mkdtemp(dir.data())) return QX_E_SYSTEM(QX_ERROR_WRITE_FAULT);
    // The office program names its output after its input: a name of our
    // own, so that nothing of the caller's name reaches it.
    std::string in = dir + "/document";
    // The link is read from dir: a relative name is taken from here.
    std::string source = file;
    if (file[0] != '/') {
        char here[4096];
        if (!getcwd(here, sizeof here)) {
            remove_tree(dir);
            return QX_E_SYSTEM(QX_ERROR_FILE_NOT_FOUND);
        }
        source = std::string(here) + "/" + file;
    }
    int32_t rc = 0;
    if (symlink(source.c_str(), in.c_str()) != 0) rc = QX_E_SYSTEM(QX_ERROR_WRITE_FAULT);
    const char* office = getenv("QXPRLIB_OFFICE");
    if (rc == 0) {
        int st = run({office && *office ? office : "soffice", "--headless", "--norestore",
                      "--nologo", "--nodefault", "--nolockcheck",
                      "-env:UserInstallation=file://" + dir + "/profile", "--convert-to", "pdf",
                      "--outdir", dir, in},
                     {"HOME=" + dir}, timeout_seconds());
        if (st == -2)
            rc = QX_E_SYSTEM(QX_ERROR_TIMEOUT);
        else if (st != 0 || access((dir + "/document.pdf").c_str(), R_OK) != 0)
            rc = QX_E_SYSTEM(QX_ERROR_BAD_FORMAT);
    }
    if (rc == 0) {
        std::string w = std::to_string(bm_DefaultPaperWidth()),
                    h = std::to_string(bm_DefaultPaperHeight());
        int st = run({"pdftoppm", "-mono", "-scale-to-x", w, "-scale-to-y", h,
                      dir + "/document.pdf", dir + "/page"},
                     {}, timeout_seconds());
        if (st == -2) rc = QX_E_SYSTEM(QX_ERROR_TIMEOUT);
        else if (st != 0) rc = QX_E_SYSTEM(QX_ERROR_BAD_FORMAT);
    }
    std::vector<std::string> pages;
    if (rc == 0) {
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (!strncmp(e->d_name, "page-", 5)) pages.push_back(e->d_name);
            closedir(d);
        }
        // page-1.pbm .. page-10.pbm carry their numbers in one width.
        std::sort(pages.begin(), pages.end());
        if (pages.empty()) rc = QX_E_SYSTEM(QX_ERROR_BAD_FORMAT);
    }
    int done = 0;
    for (const std::string& p : pages) {
        Bitmap* bm = read_pbm(dir + "/" + p);
        Bitmap* paper = bm ? qxpr_on_paper(bm) : nullptr;
        bm_DeleteBitmap(bm);
        bool ok = paper && qxpr_put_page(alpha, login->userid, pooldoc, done + 1, paper);
        bm_DeleteBitmap(paper);
        if (!ok) {
            rc = QX_E_SYSTEM(QX_ERROR_WRITE_FAULT);
            break;
        }
        ++done;
    }
    remove_tree(dir);
    if (result) *result = done;
    return rc;
}
