// A line with a real line driver in place of the loopback one: modemline
// against the modem simulator or capiline against the CAPI simulator, both
// started by the test, with the line's own alpha double, theta and nue.
#pragma once

#include "../../line_fixture.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace lktest {

class DriverLine : public Line {
  protected:
    sim::Proc simulator, sigma;

    void TearDown() override {
        // The line first: its driver talks to the simulator until it ends.
        lk.stop();
        simulator.stop();
        sigma.stop();
        Line::TearDown();
    }

    // The driver library installed beside linekernel as `name`.so; driver
    // waits and the simulators run ten times faster.
    void UseDriver(const std::string& library, const std::string& name) {
        fs::copy_file(library, bin + "/" + name + ".so", fs::copy_options::overwrite_existing);
        for (auto& e : env)
            if (e.rfind("QX_GD_DLL=", 0) == 0) e = "QX_GD_DLL=" + name;
        env.push_back("QX_DRV_TIMESCALE=10");
    }
    bool StartSimulator(std::vector<std::string> argv) {
        std::vector<std::string> e = env;
        e.push_back("QX_DRV_TIMESCALE=10");
        simulator = sim::start(argv, e, root, fs::path(argv[0]).filename().string());
        return sim::wait_for([&] { return contains(simulator.out(), "ready"); }, 20);
    }
    // The loopback address of this test's port block, for the CAPI
    // simulator, which listens on the fixed remote CAPI port.
    std::string CapiAddress() const {
        return "127.28." + std::to_string((base >> 8) & 0xFF) + "." + std::to_string(base & 0xFF);
    }

    o_faxl_new DriverLineRecord(const std::string& device, int hwallow = 0x0183) {
        o_faxl_new rec = default_line();
        auto& v = rec.o_faxl_new_u.v1;
        std::snprintf(v.device, sizeof v.device, "%s", device.c_str());
        std::snprintf(v.addinfo, sizeof v.addinfo, "%s", "");
        std::snprintf(v.callingparty, sizeof v.callingparty, "%s", "7111234");
        v.hwallow = static_cast<short>(hwallow);
        return rec;
    }

    std::string Alpha() { return sim::read_file(root + "/alpha.rec"); }
    bool WaitReport(const std::string& text, double seconds = 60) {
        return sim::wait_for([&] { return contains(Alpha(), text); }, seconds);
    }

    // alpha's send area served by the real sigma; `pages` are written as
    // they are, `inf` is the document's page list.
    void StoreDocument(int faxid, const std::string& inf,
                       const std::map<std::string, std::string>& pages) {
        for (const char* d : {"alpha", "alpha/s", "sigma"})
            fs::create_directories(root + "/" + d);
        char id[16];
        std::snprintf(id, sizeof id, "%x", faxid);
        std::string s = root + "/alpha/s/";
        ASSERT_TRUE(Write(root + "/alpha/DIRBUCKET.cfg", "0\n0\n0\n1\n"));
        ASSERT_TRUE(Write(s + id + ".inf", inf));
        for (const auto& [ext, bytes] : pages)
            ASSERT_TRUE(Write(s + id + "." + ext, bytes));
    }
    void StartSigma() {
        fs::create_symlink(QX_SIGMA, root + "/sigma/sigma");
        sigma = sim::start({root + "/sigma/sigma"}, env, root + "/sigma", "sigma");
        ASSERT_TRUE(sim::wait_for([&] { return contains(Records(), "regserver|sigma"); }, 10))
            << sigma.err();
    }

    // The committed sets in gamma/s: control file lines by set name.
    std::map<std::string, std::vector<std::string>> Sets() {
        std::map<std::string, std::vector<std::string>> sets;
        for (const auto& f : fs::directory_iterator(root + "/gamma/s")) {
            std::string n = f.path().filename().string();
            if (n.size() <= 4 || n.substr(n.size() - 4) != ".kom") continue;
            std::vector<std::string> lines;
            std::istringstream in(sim::read_file(f.path().string()));
            for (std::string l; std::getline(in, l);)
                lines.push_back(l);
            sets[n.substr(0, n.size() - 4)] = lines;
        }
        return sets;
    }
    size_t SpoolFiles() {
        size_t n = 0;
        for ([[maybe_unused]] const auto& f : fs::directory_iterator(root + "/gamma/s"))
            ++n;
        return n;
    }

    static bool Write(const std::string& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        return std::fclose(f) == 0;
    }
    // Runs a shell command line; its standard output.
    static std::string Shell(const std::string& cmd, int* status = nullptr) {
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr) return out;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        int rc = pclose(p);
        if (status != nullptr) *status = rc;
        return out;
    }
};

} // namespace lktest
