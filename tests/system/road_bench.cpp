// road_bench: one-page send jobs through the whole installation, with the
// simulators at full speed (no modem timing): submission, dispatch, the
// hand-out through theta, linekernel and modemline on ten simulated modems,
// the result booked by alpha.  Prints jobs per second and the CPU time per
// page of each server beside the physical limit of a real line, and checks
// that no job was lost or sent twice (every call the simulator carried is
// counted).  Run by hand:
//
//   build/tests/system/road_bench SOURCE_DIR BUILD_DIR [--jobs 1000] [--channels 10]
//                                 [--convert 20] [--scale 10] [--line-time 1]
//   build/tests/system/road_bench SOURCE_DIR BUILD_DIR --memory [--jobs 10000]
//                                 [--window 40] [--at 1000,5000,10000] [--samples FILE]
//                                 [--massif alpha/alpha,driver/linekernel/bin/linekernel]
//
// --memory measures the memory of every process of the installation over
// a long run instead (see memory_run below).
//
// The conversion (conv_ps: psconvert, the interpreter and pagebuild) is
// measured on --convert documents of one page; the other jobs are submitted
// from one of them, as a producer submits a stored document again.  The
// documents after the first run in the resident interpreter the first one
// started: its own start and its document processes (with their pagebuilds)
// count to the conversion.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <map>
#include <set>

#include "resident_procs.h"
#include "road.h"

using namespace road;

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One page of PostScript the way a user converts it: conv_ps, which runs
// psconvert, the interpreter and pagebuild.  The CPU seconds of the whole
// conversion (each process waits for the one it starts, so the launcher's
// children's time holds all of them) and the numbers of the conversion log.
double convert_one(Road& r, const std::string& to, long* sendid, long* poolid) {
    std::string dir = r.path("spool");
    fs::create_directories(dir);
    std::string ps = dir + "/one.ps", log = dir + "/one.log";
    FILE* f = std::fopen(ps.c_str(), "w");
    std::fprintf(f,
                 "(%s) setfaxphone (bench) setfaxinfo /Helvetica 36 selectfont\n"
                 "100 700 moveto (One page of the bench) show showpage\n",
                 to.c_str());
    std::fclose(f);
    unlink(log.c_str());
    std::string launcher = r.path("bin/conv_ps");
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("SETUSER", kUser, 1);
        execl(launcher.c_str(), launcher.c_str(), "-infile", ps.c_str(), "-logfile", log.c_str(),
              nullptr);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    std::string conv = sim::read_file(log);
    *sendid = Road::find_number(conv, "SENDID ");
    *poolid = Road::find_number(conv, "POOLID ");
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

// The T.30 phases of a one-page call around its page data that the job
// record's call time holds, by the recommendation's own figures.  The
// record counts from the fax connection (+FCON, once the called station's
// answer tone and its DIS are through) to the release: DCS, the 1.5 s
// training check and CFR, each 300 bit/s frame with its one-second
// preamble; the high-speed training ahead of the page; EOP and MCF; DCN.
constexpr double kPhasesS = 3.0 + 0.5 + 2.0 + 1.0;

// One page at 14,400 bit/s through the whole installation on the real clock
// (scale 1 for drivers and simulators): the call's time in the job record
// against T.4's figure for the same code bytes.
bool page_on_the_line(const Options& base) {
    Options o = base;
    o.root = sim::make_temp_dir();
    o.port = sim::free_port_base(8);
    o.offset = sim::private_offset();
    o.scale = 1;
    o.full_speed = false;
    o.channels = 0;
    Road r(o);
    r.environment();
    std::printf("\none page on the line, time scale 1 (FAXROOT=%s)\n", o.root.c_str());
    long sendid = 0;
    a_s_rec_v1 job{};
    bool up = r.step("lay out the installation", [&] { return r.install(); }) &&
              r.step("simulated lines", [&] { return r.start_modems(); }) &&
              r.step("omega's entries", [&] { return r.seed(); }) &&
              r.step("whole-system start", [&] { return r.start_system(); }) &&
              r.step("alpha knows the user", [&] { return r.alpha_user(); }) &&
              r.step("one page to the remote station",
                     [&] { return r.submit_text(kNumberRemote, &sendid); }) &&
              r.step("sent", [&] { return r.follow_job(sendid, &job, 300); });
    if (!up) return false;
    // The page's code bytes as the simulator took them off the line: the
    // newest capture.
    long bytes = 0;
    long newest = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(r.path("sim/capture"), ec)) {
        std::string n = e.path().filename().string();
        long call = std::atol(n.c_str());
        if (n.size() > 2 && n.compare(n.size() - 2, 2, ".1") == 0 && call > newest) {
            newest = call;
            bytes = static_cast<long>(e.file_size(ec));
        }
    }
    double t4 = bytes * 8.0 / 14400.0;
    double want = t4 + kPhasesS;
    double off = want > 0 ? 100.0 * (job.dauer - want) / want : 0;
    std::printf("page on the line at 14400 bit/s, scale 1: %d s in the job record against T.4's "
                "%.1f s (%ld bytes x 8 / 14400 = %.1f s, T.30 phases %.1f s): %+.1f %%\n",
                job.dauer, want, bytes, t4, kPhasesS, off);
    r.teardown();
    bool good = bytes > 0 && off > -10 && off < 10;
    if (good) sim::remove_tree(o.root);
    return good;
}

// The RSS in kB of every process whose program lies under root, by name
// (the program's path below root, and the pid when a name runs twice);
// beside each, as "<name> anon", the part of it that is the process's own
// memory (RssAnon), and as "<name> file" the pages of mapped files
// (RssFile, such as the databases that SQLite reads through its memory
// map: page cache the kernel takes back when it needs the room).
std::map<std::string, long> rss_under(const std::string& root) {
    std::map<std::string, long> out;
    DIR* d = opendir("/proc");
    if (d == nullptr) return out;
    std::string prefix = fs::canonical(root).string() + "/";
    auto field = [](const std::string& status, const char* key) {
        size_t at = status.find(key);
        return at == std::string::npos ? -1L : std::atol(status.c_str() + at + std::strlen(key));
    };
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::error_code ec;
        std::string exe = fs::read_symlink(fmt("/proc/%s/exe", e->d_name), ec).string();
        if (ec || exe.compare(0, prefix.size(), prefix) != 0) continue;
        std::string status = sim::read_file(fmt("/proc/%s/status", e->d_name));
        long rss = field(status, "VmRSS:");
        if (rss < 0) continue;
        std::string name = exe.substr(prefix.size());
        if (out.count(name)) name += fmt(" (%s)", e->d_name);
        out[name] = rss;
        out[name + " anon"] = field(status, "RssAnon:");
        out[name + " file"] = field(status, "RssFile:") + field(status, "RssShmem:");
    }
    closedir(d);
    return out;
}

// The memory run (--memory): jobs go in as they come out, at most window
// open at once, so that the queue stays short and what grows is what the
// servers keep, not the work they have yet to do.  The resident set of every
// process running a program of the installation is sampled once a second
// (every sample to samples_path when given); at each count of finished jobs
// in marks, and at the end, the RSS of each process is kept and printed as
// a table.
int memory_run(Road& r, const Options& o, int jobs, int window, std::vector<int> marks,
               const std::string& samples_path) {
    std::sort(marks.begin(), marks.end());
    std::printf("memory run: %d jobs, at most %d open\n", jobs, window);
    FILE* samples = samples_path.empty() ? nullptr : std::fopen(samples_path.c_str(), "w");

    long pool = 0;
    std::set<long> open;
    std::map<int, int> finals;
    int submitted = 0, finished = 0;
    size_t next_mark = 0;
    double t0 = now_s(), next_sample = t0;
    std::map<std::string, long> last;
    std::map<int, std::map<std::string, long>> at_mark;
    bool failed = false;
    // The first job is converted from PostScript; its page becomes the pool
    // document every later job submits again, each to a number of its own.
    long seed_id = 0, seed_pool = 0;
    convert_one(r, "5600000", &seed_id, &seed_pool);
    if (seed_id <= 0) {
        std::printf("the first job was not made\n");
        return 1;
    }
    open.insert(seed_id);
    submitted = 1;
    bool done = sim::wait_for(
        [&] {
            double t = now_s();
            for (auto it = open.begin(); it != open.end();) {
                a_s_rec_v1 s{};
                if (r.send_record(*it, &s) && final_state(s.errstat)) {
                    finals[s.errstat]++;
                    ++finished;
                    if (pool == 0 && *it == seed_id) pool = r.pool_copy(0, seed_id, 1);
                    it = open.erase(it);
                } else {
                    break;
                }
            }
            if (t >= next_sample) {
                next_sample = t + 1;
                last = rss_under(o.root);
                if (samples)
                    for (auto& [name, kb] : last)
                        std::fprintf(samples, "%.0f %d %s %ld\n", t - t0, finished, name.c_str(),
                                     kb);
            }
            while (next_mark < marks.size() && finished >= marks[next_mark]) {
                at_mark[marks[next_mark]] = rss_under(o.root);
                std::printf("%d jobs finished after %.0f s\n", marks[next_mark], t - t0);
                std::fflush(stdout);
                ++next_mark;
            }
            if (pool < 0) failed = true;
            while (pool > 0 && submitted < jobs && static_cast<int>(open.size()) < window) {
                long id = r.resubmit(pool, fmt("56%05d", submitted % 100000));
                if (id <= 0) {
                    std::printf("submission %d refused\n", submitted + 1);
                    failed = true;
                    return true;
                }
                open.insert(id);
                ++submitted;
            }
            if (pool == 0 && finished > 0 && open.empty()) failed = true;
            return failed || (submitted >= jobs && open.empty());
        },
        24 * 3600.0);
    at_mark[finished] = rss_under(o.root);
    if (samples) std::fclose(samples);

    std::printf("\n%d jobs finished in %.0f s\n", finished, now_s() - t0);
    for (auto& [state, n] : finals)
        std::printf("  %-20s %d\n", state_name(state), n);
    std::set<std::string> names;
    for (auto& [mark, m] : at_mark)
        for (auto& [name, kb] : m)
            names.insert(name);
    std::printf("RSS (kB) at jobs finished:\n  %-28s", "process");
    for (auto& [mark, m] : at_mark)
        std::printf(" %9d", mark);
    std::printf("\n");
    for (const std::string& name : names) {
        std::printf("  %-28s", name.c_str());
        for (auto& [mark, m] : at_mark) {
            auto it = m.find(name);
            if (it == m.end())
                std::printf(" %9s", "-");
            else
                std::printf(" %9ld", it->second);
        }
        std::printf("\n");
    }
    r.teardown();
    bool good = done && !failed && finished == jobs && finals.size() == 1 && finals.count(5) == 1;
    std::printf("%s\n", good ? "every job sent once" : "JOBS LOST OR FAILED");
    if (good) sim::remove_tree(o.root);
    return good ? 0 : 1;
}

// --massif PROGRAMS: each program of the installation named (its path
// below FAXROOT, comma-separated) runs under valgrind's heap profiler; its
// profile goes to massif.<name>.<pid> in the bench's working directory.
Result under_massif(Road& r, const std::string& list) {
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        std::string prog = list.substr(at, end - at);
        at = end + 1;
        std::string path = r.path(prog), real = path + ".real";
        std::error_code ec;
        fs::rename(path, real, ec);
        if (ec) return road::failed("cannot move " + path + ": " + ec.message());
        std::string base = fs::path(prog).filename().string();
        FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) return road::failed("cannot write " + path);
        std::fprintf(f,
                     "#!/bin/sh\nexec valgrind --tool=massif --max-snapshots=200 "
                     "--massif-out-file=%s/massif.%s.%%p \"%s\" \"$@\"\n",
                     fs::current_path().c_str(), base.c_str(), real.c_str());
        std::fclose(f);
        chmod(path.c_str(), 0755);
    }
    return road::ok("");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s SOURCE_DIR BUILD_DIR [--jobs N] [--channels N] "
                     "[--convert N] [--scale N] [--memory [--window N] [--at N,N,...] [--samples FILE]]\n",
                     argv[0]);
        return 35;
    }
    Options o;
    o.source = fs::absolute(argv[1]).string();
    o.build = fs::absolute(argv[2]).string();
    o.root = sim::make_temp_dir();
    o.port = sim::free_port_base(8);
    o.offset = sim::private_offset();
    // The drivers' waits on a time scale of 10; the simulator moves pages
    // at once, with no line time (its full-speed mode).
    o.scale = 10;
    o.full_speed = true;
    int line_time = 1;
    o.channels = 10;
    int jobs = 1000, convert = 20, window = 40;
    bool memory = false;
    std::vector<int> marks = {1000, 5000, 10000};
    std::string samples, massif;
    for (int i = 3; i < argc; ++i)
        if (std::string(argv[i]) == "--memory") memory = true;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--memory") {
            --i;
            continue;
        }
        int v = std::atoi(argv[i + 1]);
        if (k == "--samples")
            samples = argv[i + 1];
        else if (k == "--massif")
            massif = argv[i + 1];
        else if (k == "--window")
            window = std::max(1, v);
        else if (k == "--at") {
            marks.clear();
            for (const char* p = argv[i + 1]; *p;) {
                char* end = nullptr;
                long n = std::strtol(p, &end, 10);
                if (end == p) break;
                marks.push_back(static_cast<int>(n));
                p = *end == ',' ? end + 1 : end;
            }
        } else if (k == "--jobs")
            jobs = v;
        else if (k == "--channels")
            o.channels = v;
        else if (k == "--convert")
            convert = v;
        else if (k == "--scale")
            o.scale = v;
        else if (k == "--line-time")
            line_time = v;
    }
    convert = std::min(convert, jobs);
    Road r(o);
    r.environment();
    std::printf("FAXROOT=%s  %d jobs, %d modems on L1, time scale %d, simulator at full speed\n",
                o.root.c_str(), jobs, o.channels, o.scale);
    bool up = r.step("lay out the installation", [&] { return r.install(); }) &&
              (massif.empty() ||
               r.step("programs under massif", [&] { return under_massif(r, massif); })) &&
              r.step("simulated lines", [&] { return r.start_modems(); }) &&
              r.step("omega's entries", [&] { return r.seed(); }) &&
              r.step("whole-system start", [&] { return r.start_system(); }) &&
              r.step("alpha knows the user", [&] { return r.alpha_user(); });
    if (!up) return 1;
    if (memory) return memory_run(r, o, jobs, window, marks, samples);

    std::map<std::string, int> pids = {{"alpha", r.pid_of("alpha")},
                                       {"theta", r.pid_of("theta")},
                                       {"sigma", r.pid_of("sigma")},
                                       {"linekernel L1", r.pid_of("theta/L1")}};
    std::map<std::string, double> cpu0;
    for (auto& [name, pid] : pids)
        cpu0[name] = Road::cpu_seconds(pid);

    // The resident interpreters of this installation: their CPU time, with
    // that of the document processes they waited for.
    auto resident_cpu = [&] {
        std::map<int, double> cpu;
        for (int pid : gsres::resident_pids(o.root))
            cpu[pid] = Road::cpu_seconds(pid);
        return cpu;
    };
    std::map<int, double> resident0 = resident_cpu();
    std::vector<long> ids;
    double conv_cpu = 0;
    long pool = 0;
    double t0 = now_s();
    for (int i = 0; i < convert; ++i) {
        long id = 0, p = 0;
        conv_cpu += convert_one(r, fmt("56%05d", i), &id, &p);
        if (id <= 0) {
            std::printf("conversion %d made no send job\n", i + 1);
            return 1;
        }
        ids.push_back(id);
        pool = p;
    }
    double resident_conv = 0;
    int residents = 0;
    for (auto& [pid, c] : resident_cpu()) {
        resident_conv += c - resident0[pid];
        ++residents;
    }
    conv_cpu += resident_conv;
    if (convert < jobs) pool = r.pool_copy(0, ids.front(), 1);
    if (convert < jobs && pool <= 0) {
        std::printf("no pool document to submit again\n");
        return 1;
    }
    for (int i = convert; i < jobs; ++i) {
        // Jobs to one number go one after the other: each job has its own
        // number, every one of them answered by the remote station.
        long id = r.resubmit(pool, fmt("56%05d", i));
        if (id <= 0) {
            std::printf("submission %d refused\n", i + 1);
            return 1;
        }
        ids.push_back(id);
    }
    double t_submitted = now_s();
    std::set<long> open(ids.begin(), ids.end());
    std::map<int, int> finals;
    // The watch must not be the load it measures: asking alpha for every
    // open job 40 times a second costs alpha more than the jobs do, and
    // more the longer the queue.  Jobs finish about in the order of their
    // numbers, so a look goes from the oldest open job up to the first that
    // is still open; every 20 seconds, and at the end, all are looked at.
    double next_sweep = now_s() + 20;
    bool done = sim::wait_for(
        [&] {
            bool sweep = now_s() >= next_sweep;
            if (sweep) next_sweep = now_s() + 20;
            for (auto it = open.begin(); it != open.end();) {
                a_s_rec_v1 s{};
                if (r.send_record(*it, &s) && final_state(s.errstat)) {
                    finals[s.errstat]++;
                    it = open.erase(it);
                } else if (sweep) {
                    ++it;
                } else {
                    break;
                }
            }
            return open.empty();
        },
        3600);
    double t1 = now_s();
    std::map<std::string, double> cpu;
    for (auto& [name, pid] : pids)
        cpu[name] = Road::cpu_seconds(pid) - cpu0[name];

    // The calls the simulator carried pages of: one per job, no more.
    long calls = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(r.path("sim/capture"), ec)) {
        std::string n = e.path().filename().string();
        if (n.size() > 2 && n.compare(n.size() - 2, 2, ".1") == 0) ++calls;
    }
    double span = t1 - t0;
    std::printf("\n%d jobs in %.1f s (submitted in %.1f s): %.2f jobs/s\n", jobs, span,
                t_submitted - t0, jobs / span);
    for (auto& [state, n] : finals)
        std::printf("  %-20s %d\n", state_name(state), n);
    if (!done) std::printf("  %zu jobs not finished\n", open.size());
    std::printf("calls carrying pages: %ld (jobs %d)\n", calls, jobs);
    std::printf("CPU per page (ms):\n");
    double total = 0;
    for (auto& [name, c] : cpu) {
        std::printf("  %-16s %8.2f\n", name.c_str(), 1000 * c / jobs);
        total += 1000 * c / jobs;
    }
    double conv_ms = convert > 0 ? 1000 * conv_cpu / convert : 0;
    std::printf("  %-16s %8.2f  (conv_ps: psconvert, interpreter and pagebuild; %d conversions)\n",
                "conversion", conv_ms, convert);
    std::printf("  %-16s %8.2f  (of the conversion: %d resident interpreter(s), their start and "
                "document processes)\n",
                "  resident", convert > 0 ? 1000 * resident_conv / convert : 0, residents);
    total += conv_ms;
    std::printf("  %-16s %8.2f  against about 10000 ms of line time per A4 page at 14400 bit/s "
                "(%.2f %%)\n",
                "server side", total, total / 100);
    r.teardown();
    bool good = done && finals.size() == 1 && finals.count(5) == 1 && calls == jobs;
    std::printf("%s\n", good ? "no job lost or sent twice" : "JOBS LOST, FAILED OR DUPLICATED");
    if (good) sim::remove_tree(o.root);
    if (line_time && !page_on_the_line(o)) good = false;
    return good ? 0 : 1;
}
