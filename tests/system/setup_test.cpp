// setup from the build's medium against real servers: an answer-file
// installation into a root full of shell characters, its records on omega
// and alpha, an update that keeps the data, and a removal that leaves
// nothing; and the refusals that must leave nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <grp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "proto/omega.h"
#include "sim/simproc.h"
#include "hostnet.h"
#include "sim/tmpfs.h"

namespace {

const std::string medium = std::string(QX_BINARY_DIR) + "/setup/medium";
const std::string setup_program = medium + "/setup";

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

struct SetupHost : ::testing::Test {
    std::string t = sim::make_temp_dir();
    int base = sim::free_port_base(8);
    long offset = sim::private_offset();

    void SetUp() override {
        ASSERT_GT(base, 0);
        setenv("QX_SETUP_ETC", (t + "/etc").c_str(), 1);
        setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
        setenv("QUORIXRPCOFFSET", std::to_string(offset).c_str(), 1);
        setenv("LOCALHOSTNAME", "localhost", 1);
        unsetenv("FAXROOT");
        unsetenv("OMEGAHOST");
        mkdir((t + "/etc").c_str(), 0755);
        std::ofstream(t + "/pw") << "Secret 1\n";
        chmod((t + "/pw").c_str(), 0600);
    }
    void TearDown() override {
        // Whatever a test left running goes with its tree, in rounds until
        // none is left: a lambda still starting its servers forks new ones
        // while a round goes.
        sim::run({"sh", "-c",
                  "for round in $(seq 50); do left=; for p in /proc/[0-9]*; do case $(readlink $p/exe) in '" +
                      t + "'/*) kill -9 ${p#/proc/} && left=1;; esac; done; [ -z \"$left\" ] && break;"
                      " sleep 0.1; done; true"});
        sim::remove_tree(t);
    }
    std::string answers(const std::string& root, const std::string& extra = "",
                        const std::string& components = "omega, alpha, theta, pi") {
        std::string p = t + "/answers";
        std::ofstream(p)
            << "language = english\nroot = " << root << "\ncomponents = " << components
            << "\nomega_host =\ncountry = usa\nmail = none\n"
               "company = Test Company\nadmin = Ann Admin\nphone = 555 1\nfax = 555 2\n"
               "admin_password_file = "
            << t << "/pw\n"
            << extra;
        return p;
    }
    std::pair<int, std::string> setup(const std::string& answer_file) {
        return sim::run({setup_program, "-answers", answer_file});
    }
    std::pair<int, std::string> remove(const std::string& root, const std::string& reply) {
        return sim::run(
            {"sh", "-c", "echo " + reply + " | \"$0\" 1remove \"$1\"", setup_program, root});
    }
    std::pair<int, std::string> tool(const std::string& root, const std::string& name,
                                     std::vector<std::string> args, const std::string& user = "") {
        std::vector<std::string> argv = {"env", "FAXROOT=" + root};
        if (!user.empty()) argv.push_back("SETUSER=" + user);
        argv.push_back(root + "/cmdline/" + name);
        argv.insert(argv.end(), args.begin(), args.end());
        return sim::run(argv);
    }
    std::string escaped(const std::string& root) {
        std::string out = sim::run({"systemd-escape", "--path", root}).second;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    std::vector<std::string> system_files(const std::string& root) {
        std::string e = escaped(root);
        return {t + "/etc/zar-azazar/" + e + ".ini", t + "/etc/profile.d/zar-azazar-" + e + ".sh",
                t + "/etc/systemd/system/zar-azazar@" + e + ".service"};
    }
    // The command the record of the installation gives for its removal.
    std::string uninstall_string(const std::string& root) {
        std::string record = sim::read_file(system_files(root)[0]);
        size_t at = record.find("UninstallString=");
        if (at == std::string::npos) return "false no UninstallString in the record";
        return record.substr(at + 16, record.find('\n', at) - at - 16);
    }
    // The program numbers of this installation that the port mapper lists.
    int listed(std::initializer_list<long> bases) {
        std::string out = " " + sim::run({"rpcinfo", "-p", "127.0.0.1"}).second;
        int n = 0;
        for (long b : bases)
            if (out.find(" " + std::to_string(b + offset) + " ") != std::string::npos) ++n;
        return n;
    }
    bool exists(const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0;
    }
    int processes_below(const std::string& root) {
        auto [rc, out] =
            sim::run({"sh", "-c",
                      "n=0; for p in /proc/[0-9]*; do case $(readlink $p/exe) in \"$0\"/*) "
                      "n=$((n+1));; esac; done; echo $n",
                      root});
        return std::stoi(out);
    }
    // What a new installation with every component holds and runs.
    void expect_installed(const std::string& root) {
        std::string config = sim::read_file(root + "/etc/config");
        EXPECT_TRUE(has_line(config, "FAXROOT=" + root)) << config;
        EXPECT_TRUE(has_line(config, "OMEGAHOST=localhost")) << config;
        EXPECT_TRUE(has_line(config, "LANGUAGE_SEARCHPATH=?/locale/%l/%t/%c/%N;?/locale/%l/%t/%N;"
                                     "?/locale/%l/%N;?/locale/%N"))
            << config;
        EXPECT_TRUE(has_line(config, "LANGUAGE_IDENTIFIER=english_us.8859")) << config;
        EXPECT_TRUE(has_line(config, "FUNCTION_KEYS=DISPLAY_ALL")) << config;
        EXPECT_TRUE(has_line(config, "QUORIXRPCPORT=" + std::to_string(base))) << config;
        EXPECT_TRUE(has_line(config, "QUORIXRPCOFFSET=" + std::to_string(offset))) << config;
        EXPECT_FALSE(exists(root + "/lambda/NORUN"));
        EXPECT_FALSE(exists(root + "/lambda/NEWINST"));
        EXPECT_EQ(listed({LAMBDA_PROG_BASE, NUE_PROG_BASE, OMEGA_PROG_BASE, ALPHA_PROG_BASE}), 4);
        for (const char* drv : {"capi", "modem", "sms", "telex"})
            EXPECT_TRUE(exists(root + "/driver/linekernel/bin/" + drv + ".so")) << drv;
        struct stat st;
        ASSERT_EQ(stat((root + "/etc/mailsend.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        for (auto& f : system_files(root))
            EXPECT_TRUE(exists(f)) << f;
        auto unit = system_files(root)[2];
        auto verify = sim::run({"systemd-analyze", "verify", unit});
        EXPECT_EQ(verify.first, 0) << verify.second;
        EXPECT_NE(sim::read_file(unit).find("Requires=rpcbind.service"), std::string::npos);

        // omega's and alpha's first records.
        auto groups = tool(root, "o_get_faxg_ll", {});
        int lines = 0;
        for (char c : groups.second)
            lines += c == '\n';
        EXPECT_EQ(lines, 10) << groups.second;
        for (const char* g : {"gd-capi ", "gd-modem ", "gd-sms ", "gd-telex ", "fm-usrobot "})
            EXPECT_NE(groups.second.find(g), std::string::npos) << g;
        EXPECT_NE(tool(root, "o_get_route", {"r1"}).second.find("Default"), std::string::npos);
        auto books = tool(root, "o_get_tebu_ll", {}).second;
        EXPECT_NE(books.find("common"), std::string::npos) << books;
        EXPECT_NE(books.find("1f  0  7"), std::string::npos) << books;
        EXPECT_EQ(tool(root, "o_get_config", {"JOURNALBLK"}).second.substr(0, 2), "30");
        // The version recorded is the one the text client shows.
        std::string version = sim::read_file(root + "/config/VERSION");
        while (!version.empty() && version.back() == '\n')
            version.pop_back();
        EXPECT_EQ(tool(root, "o_get_config", {"VERSION"}).second.substr(0, version.size() + 1),
                  version + "\n");
        EXPECT_EQ(sim::run({"grep", "-c", "Version " + version, root + "/etc/app/textclient"}).second,
                  "1\n")
            << version;
        auto entries = tool(root, "o_get_tebul_ll", {"common", "6", "", "10"}, "FAXADM");
        EXPECT_NE(entries.second.find("quorix_tx"), std::string::npos) << entries.second;
        EXPECT_NE(entries.second.find("Quorix Fax"), std::string::npos) << entries.second;
        // The numbers typed, under the country's call prefix.
        for (const char* number : {"+1 555 2 ", "+1 555 1 "})
            EXPECT_NE(entries.second.find(number), std::string::npos) << number << entries.second;
        for (const char* u : {"FAXADM", ".winpr", ".routing", "quorix"}) {
            auto user = tool(root, "a_get_user", {u});
            EXPECT_EQ(user.first, 0) << u << ": " << user.second;
        }
        EXPECT_EQ(tool(root, "a_login", {"Secret 1"}, "FAXADM").first, 0);
        EXPECT_NE(tool(root, "a_login", {"wrong"}, "FAXADM").first, 0);
    }
};

TEST_F(SetupHost, InstallUpdateAndRemoveInARootOfShellCharacters) {
    const std::string root = t + "/fax root 'a' $b&";
    auto [rc, out] = setup(answers(root));
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("setup starts lambda itself"), std::string::npos) << out;
    expect_installed(root);
    std::string config;
    // Update only: the data and a comment stay, a changed program is put back.
    {
        std::ofstream c(root + "/etc/config", std::ios::app);
        c << "# kept by the update\n";
    }
    sim::run({"sed", "-i", "s/^FUNCTION_KEYS=.*/FUNCTION_KEYS=OTHER/", root + "/etc/config"});
    CLIENT* o = qx_clnt_create("localhost", OMEGA_PROG_BASE, 1);
    ASSERT_NE(o, nullptr);
    o_user u{};
    snprintf(u.alphaid, sizeof u.alphaid, "localhost");
    snprintf(u.userid, sizeof u.userid, "keepme");
    snprintf(u.name, sizeof u.name, "Kept User");
    bool_t* put = o_put_user_1(&u, o);
    ASSERT_TRUE(put != nullptr && *put);
    o_route_new r2{};
    r2.vers = 0;
    snprintf(r2.o_route_new_u.v0.routeid, sizeof r2.o_route_new_u.v0.routeid, "r2");
    snprintf(r2.o_route_new_u.v0.comment, sizeof r2.o_route_new_u.v0.comment, "Kept route");
    snprintf(r2.o_route_new_u.v0.alphaid, sizeof r2.o_route_new_u.v0.alphaid, "localhost");
    snprintf(r2.o_route_new_u.v0.userid, sizeof r2.o_route_new_u.v0.userid, "keepme");
    snprintf(r2.o_route_new_u.v0.lineid, sizeof r2.o_route_new_u.v0.lineid, "L9");
    short* routed = o_put_route_new_1(&r2, o);
    ASSERT_TRUE(routed != nullptr && *routed == 0) << (routed ? *routed : -1);
    qx_clnt_destroy(o);
    auto doc = tool(root, "a_mk_dok", {}, "FAXADM");
    ASSERT_EQ(doc.first, 0) << doc.second;
    long pool_id = std::atol(doc.second.c_str());
    ASSERT_GT(pool_id, 0) << doc.second;
    auto number = tool(root, "n_get_nr", {});
    ASSERT_EQ(number.first, 0) << number.second;
    long before = std::atol(number.second.c_str());
    // Voice prompts brought packed are unpacked, an existing one kept.
    std::string data = root + "/driver/linekernel/data";
    std::ofstream(data + "/hello.vox") << "the installed prompt";
    ASSERT_EQ(sim::run({"python3", "-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    z.writestr('hello.vox', 'packed')\n"
                        "    z.writestr('bye.vox', 'packed bye')\n",
                        data + "/voc.zip"})
                  .first,
              0);
    std::ofstream(root + "/etc/filecheck") << "an old program";
    std::tie(rc, out) = setup(answers(root, "", "update_only"));
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("capiswitch_value_return_value"), std::string::npos) << out;
    EXPECT_NE(out.find("groupclean_value_return_value"), std::string::npos) << out;
    config = sim::read_file(root + "/etc/config");
    EXPECT_TRUE(has_line(config, "# kept by the update")) << config;
    EXPECT_TRUE(has_line(config, "FUNCTION_KEYS=OTHER")) << config;
    EXPECT_EQ(sim::read_file(root + "/etc/filecheck"),
              sim::read_file(medium + "/tree/etc/filecheck"));
    EXPECT_EQ(sim::read_file(data + "/hello.vox"), "the installed prompt");
    EXPECT_EQ(sim::read_file(data + "/bye.vox"), "packed bye");
    EXPECT_FALSE(exists(data + "/voc.zip"));
    auto kept = tool(root, "o_get_user", {"localhost", "keepme"});
    EXPECT_NE(kept.second.find("Kept User"), std::string::npos) << kept.second;
    EXPECT_NE(tool(root, "o_get_route", {"r2"}).second.find("Kept route"), std::string::npos);
    // lambda starts the whole system after the update.
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return listed({LAMBDA_PROG_BASE, NUE_PROG_BASE, OMEGA_PROG_BASE, ALPHA_PROG_BASE}) == 4;
        },
        60));
    EXPECT_TRUE(sim::wait_for(
        [&] { return tool(root, "a_get_p_rec", {std::to_string(pool_id)}, "FAXADM").first == 0; },
        30))
        << tool(root, "a_get_p_rec", {std::to_string(pool_id)}, "FAXADM").second;
    number = tool(root, "n_get_nr", {});
    EXPECT_GT(std::atol(number.second.c_str()), before) << number.second;

    // A second installation on its own ports and program numbers.
    const std::string other = t + "/other";
    int other_base = sim::free_port_base(8);
    long other_offset = offset + 6400000; // beyond every test's own offset
    ASSERT_GT(other_base, 0);
    auto in_other = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"env", "QUORIXRPCPORT=" + std::to_string(other_base),
                                   "QUORIXRPCOFFSET=" + std::to_string(other_offset)});
        return sim::run(argv);
    };
    std::tie(rc, out) = in_other({setup_program, "-answers", answers(other)});
    ASSERT_EQ(rc, 0) << out;
    auto other_listed = [&] {
        std::string l = " " + sim::run({"rpcinfo", "-p", "127.0.0.1"}).second;
        return l.find(" " + std::to_string(LAMBDA_PROG_BASE + other_offset) + " ") !=
               std::string::npos;
    };
    EXPECT_TRUE(other_listed());

    // Declined: everything stays.
    std::tie(rc, out) = remove(root, "n");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(exists(root + "/etc/config"));
    EXPECT_EQ(listed({LAMBDA_PROG_BASE}), 1);

    // An update whose etc/config cannot be read fails and names it, and
    // leaves the running system alone.
    std::string saved = sim::read_file(root + "/etc/config");
    unlink((root + "/etc/config").c_str());
    mkdir((root + "/etc/config").c_str(), 0755);
    std::tie(rc, out) = setup(answers(root, "", "update_only"));
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("The configuration cannot be read: " + root + "/etc/config"),
              std::string::npos)
        << out;
    EXPECT_EQ(listed({LAMBDA_PROG_BASE}), 1);
    rmdir((root + "/etc/config").c_str());
    std::ofstream(root + "/etc/config") << saved;

    // Through the launcher the record names, as an administrator runs it
    // from a shell: the blanks and quotes of the root stay the root's.
    std::tie(rc, out) = sim::run({"sh", "-c", "echo y | " + uninstall_string(root)});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_FALSE(exists(root)) << out;
    for (auto& f : system_files(root))
        EXPECT_FALSE(exists(f)) << f;
    EXPECT_EQ(listed({LAMBDA_PROG_BASE, NUE_PROG_BASE, OMEGA_PROG_BASE, ALPHA_PROG_BASE,
                      SIGMA_PROG_BASE, THETA_PROG_BASE}),
              0);
    EXPECT_EQ(processes_below(root), 0);
    // The other installation runs on and goes by itself.
    EXPECT_TRUE(other_listed());
    EXPECT_GT(processes_below(other), 0);
    // A root without characters of the shell's stands as it is.
    std::string command = uninstall_string(other);
    EXPECT_EQ(command.rfind(other + "/etc/uninstall 1" + setup_program + " ", 0), 0) << command;
    std::tie(rc, out) = in_other({"sh", "-c", "echo y | " + command});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_FALSE(exists(other)) << out;
    EXPECT_FALSE(other_listed());
    EXPECT_EQ(processes_below(other), 0);
}

// Two installations on one host: an update of one with the other's ports
// in its environment is refused and names both values; the lambda its own
// ports lead to is stopped only when it is its own; the other runs on.
TEST_F(SetupHost, AnUpdateKeepsItsOwnPortsAndLeavesAnotherInstallationRunning) {
    const std::string a = t + "/a", b = t + "/b";
    auto [rc, out] = setup(answers(a));
    ASSERT_EQ(rc, 0) << out;
    // b keeps its record elsewhere, so that only what runs tells them apart.
    int other_base = sim::free_port_base(8);
    ASSERT_GT(other_base, 0);
    std::string b_port = std::to_string(other_base), b_offset = std::to_string(offset + 6400000);
    mkdir((t + "/etc-b").c_str(), 0755);
    std::vector<std::string> as_b = {"env", "QX_SETUP_ETC=" + t + "/etc-b",
                                     "QUORIXRPCPORT=" + b_port, "QUORIXRPCOFFSET=" + b_offset};
    auto with = [&](std::vector<std::string> env, std::vector<std::string> argv) {
        env.insert(env.end(), argv.begin(), argv.end());
        return sim::run(env);
    };
    std::tie(rc, out) = with(as_b, {setup_program, "-answers", answers(b)});
    ASSERT_EQ(rc, 0) << out;
    auto b_runs = [&] { return tool(b, "l_ps", {}).first == 0 && processes_below(b) > 0; };
    ASSERT_TRUE(b_runs());
    const std::string a_config = sim::read_file(a + "/etc/config");

    struct Case {
        std::vector<std::string> env;
        std::string expect;
    } refused[] = {
        {{"env", "QUORIXRPCPORT=" + b_port, "QUORIXRPCOFFSET=" + b_offset},
         "QUORIXRPCPORT=" + b_port + " in the environment, QUORIXRPCPORT=" +
             std::to_string(base) + " in " + a + "/etc/config"},
        {{"env", "QUORIXRPCOFFSET=" + b_offset},
         "QUORIXRPCOFFSET=" + b_offset + " in the environment, QUORIXRPCOFFSET=" +
             std::to_string(offset) + " in " + a + "/etc/config"},
    };
    for (auto& c : refused) {
        std::tie(rc, out) = with(c.env, {setup_program, "-answers", answers(a, "", "update_only")});
        EXPECT_EQ(rc, 1) << out;
        EXPECT_NE(out.find("keeps the installation's own ports"), std::string::npos) << out;
        EXPECT_NE(out.find(c.expect), std::string::npos) << out;
        EXPECT_EQ(sim::read_file(a + "/etc/config"), a_config);
        EXPECT_TRUE(b_runs());
    }
    // a's own file leading to b's lambda (edited by hand): not stopped.
    std::string edited = a_config;
    for (auto [from, to] : {std::pair{"QUORIXRPCPORT=" + std::to_string(base), "QUORIXRPCPORT=" + b_port},
                            std::pair{"QUORIXRPCOFFSET=" + std::to_string(offset),
                                      "QUORIXRPCOFFSET=" + b_offset}})
        edited.replace(edited.find(from), from.size(), to);
    std::ofstream(a + "/etc/config") << edited;
    std::tie(rc, out) = with({"env", "-u", "QUORIXRPCPORT", "-u", "QUORIXRPCOFFSET"},
                             {setup_program, "-answers", answers(a, "", "update_only")});
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("belongs to another installation and is left running: port " +
                       std::to_string(other_base + 3) + ": " + b + "/lambda/lambda"),
              std::string::npos)
        << out;
    EXPECT_TRUE(b_runs());
    std::ofstream(a + "/etc/config") << a_config;
    // Without settings in the environment the update takes a's own.
    std::tie(rc, out) = with({"env", "-u", "QUORIXRPCPORT", "-u", "QUORIXRPCOFFSET"},
                             {setup_program, "-answers", answers(a, "", "update_only")});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(has_line(sim::read_file(a + "/etc/config"), "QUORIXRPCPORT=" + std::to_string(base)));
    EXPECT_TRUE(b_runs());
    std::tie(rc, out) = with(as_b, {setup_program, "1remove", b, "-yes"});
    EXPECT_EQ(rc, 0) << out;
}

// A second installation on the host must not share the program numbers
// or the ports of the first: refused, naming the first, nothing left.
TEST_F(SetupHost, AnotherInstallationsOffsetOrPortsAreRefused) {
    const std::string first = t + "/first", second = t + "/second";
    auto [rc, out] = setup(answers(first));
    ASSERT_EQ(rc, 0) << out;
    int other_base = sim::free_port_base(8);
    ASSERT_GT(other_base, 0);
    std::string other_offset = std::to_string(offset + 6400000);
    struct Case {
        std::string port, offset, expect;
    } cases[] = {
        {std::to_string(other_base), std::to_string(offset),
         "QUORIXRPCOFFSET=" + std::to_string(offset) + " is the offset of the installation in " +
             first},
        {std::to_string(base + 6), other_offset,
         "QUORIXRPCPORT=" + std::to_string(base + 6) + " shares ports with QUORIXRPCPORT=" +
             std::to_string(base) + " (" + std::to_string(base) + " to " +
             std::to_string(base + 6) + ") of the installation in " + first},
    };
    for (auto& c : cases) {
        std::tie(rc, out) = sim::run({"env", "QUORIXRPCPORT=" + c.port, "QUORIXRPCOFFSET=" + c.offset,
                                      setup_program, "-answers", answers(second)});
        EXPECT_EQ(rc, 1) << out;
        EXPECT_NE(out.find("Another installation on this host uses these ports or program "
                           "numbers: " + c.expect),
                  std::string::npos)
            << out;
        EXPECT_FALSE(exists(second)) << c.port;
        for (auto& f : system_files(second))
            EXPECT_FALSE(exists(f)) << f;
    }
    EXPECT_EQ(tool(first, "l_ps", {}).first, 0);
}

// Two installations on one host, and a program of one of them started with
// the other's settings in its environment (as from that one's shell): its
// log line reaches its own installation's lambda, and only that one.
TEST_F(SetupHost, AProgramLogsToItsOwnInstallationsLambda) {
    const std::string a = t + "/a", b = t + "/b";
    auto [rc, out] = setup(answers(a));
    ASSERT_EQ(rc, 0) << out;
    int other_base = sim::free_port_base(8);
    ASSERT_GT(other_base, 0);
    std::tie(rc, out) = sim::run({"env", "QUORIXRPCPORT=" + std::to_string(other_base),
                                  "QUORIXRPCOFFSET=" + std::to_string(offset + 6400000),
                                  setup_program, "-answers", answers(b)});
    ASSERT_EQ(rc, 0) << out;
    // b's mail program without an SMTP host says so in the central log;
    // this process's environment holds a's settings.
    std::ofstream(t + "/mail") << "someone@example.org\nsubject\nbody\n";
    std::tie(rc, out) = sim::run({"env", "FAXROOT=" + a, b + "/etc/mailsend", "-m", t + "/mail"});
    EXPECT_EQ(rc, 1) << out;
    const std::string line = "mailsend: MAPI not available: no [smtp] host in " + b;
    EXPECT_TRUE(sim::wait_for(
        [&] { return tool(b, "l_catlog", {}).second.find(line) != std::string::npos; }, 20))
        << "the line in b's central log: " << tool(b, "l_catlog", {}).second;
    EXPECT_EQ(tool(a, "l_catlog", {}).second.find(line), std::string::npos)
        << tool(a, "l_catlog", {}).second;
}

// The removal finds the files outside the root where the installation put
// them, whatever QX_SETUP_ETC it runs with; without that note (an older
// installation) a record it cannot find is named and it claims no success.
TEST_F(SetupHost, RemovalTakesTheHostFilesFromTheInstallation) {
    mkdir((t + "/elsewhere").c_str(), 0755);
    for (bool noted : {true, false}) {
        const std::string root = t + (noted ? "/noted" : "/older");
        auto [rc, out] = setup(answers(root));
        ASSERT_EQ(rc, 0) << out;
        if (!noted)
            sim::run({"sed", "-i", "/^E /d", root + "/etc/uninstall.dat"});
        std::tie(rc, out) = sim::run(
            {"env", "QX_SETUP_ETC=" + t + "/elsewhere", setup_program, "1remove", root, "-yes"});
        if (noted) {
            EXPECT_EQ(rc, 0) << out;
            EXPECT_NE(out.find("The installation has been removed."), std::string::npos) << out;
            for (auto& f : system_files(root))
                EXPECT_FALSE(exists(f)) << f;
            // The last record gone, its directory goes too.
            EXPECT_FALSE(exists(t + "/etc/zar-azazar"));
        } else {
            EXPECT_EQ(rc, 1) << out;
            EXPECT_NE(out.find("The record of the installation was not found (the files it lists "
                               "outside the root may stay): " +
                               t + "/elsewhere/zar-azazar/" + escaped(root) + ".ini"),
                      std::string::npos)
                << out;
            EXPECT_EQ(out.find("has been removed"), std::string::npos) << out;
        }
        // Whether setup made the root is in the record: without it, the
        // root stays, empty.
        EXPECT_EQ(exists(root), !noted);
        if (exists(root)) EXPECT_EQ(sim::run({"find", root, "-mindepth", "1"}).second, "");
        EXPECT_EQ(processes_below(root), 0);
    }
}

// The installation's data is its account's alone from the first install on,
// and an update changes no mode there; an ordinary account opens no page,
// journal or log.  The administrators' group that etc/config names gets
// into the directories with the update after it is set, and reads what the
// servers write from then on.
TEST_F(SetupHost, TheDataIsTheAccountsOwnAndAnUpdateKeepsItsModes) {
    if (geteuid() != 0) GTEST_SKIP() << "[  SKIPPED ] another account needs root to make";
    const struct group* users = getgrnam("users");
    if (users == nullptr) GTEST_SKIP() << "[  SKIPPED ] no group \"users\" on this host";
    const gid_t users_gid = users->gr_gid;
    const std::string root = t + "/root";
    chmod(t.c_str(), 0755);
    auto [rc, out] = setup(answers(root));
    ASSERT_EQ(rc, 0) << out;
    std::ofstream(t + "/page") << "page bytes";
    // A pool document of FAXADM's with one page and a journal line.
    auto document = [&] {
        auto doc = tool(root, "a_mk_dok", {}, "FAXADM");
        long id = std::atol(doc.second.c_str());
        EXPECT_GT(id, 0) << doc.second;
        auto page = tool(root, "a_put_page", {std::to_string(id), "1", "0", t + "/page"}, "FAXADM");
        EXPECT_EQ(page.first, 0) << page.second;
        auto note = tool(root, "a_put_log", {"2", std::to_string(id), "a journal line"}, "FAXADM");
        EXPECT_EQ(note.first, 0) << note.second;
    };
    document();
    struct Mode {
        mode_t mode;
        gid_t gid;
        bool operator==(const Mode&) const = default;
    };
    // Every directory and plain file of the servers' directories and the logs.
    auto modes = [&] {
        std::map<std::string, Mode> m;
        for (const char* d :
             {"alpha", "omega", "lambda", "nue", "sigma", "theta", "gamma", "pi", "logging"})
            for (const auto& e : std::filesystem::recursive_directory_iterator(root + "/" + d)) {
                struct stat st;
                if (lstat(e.path().c_str(), &st) == 0 &&
                    (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
                    m[e.path().string()] = {st.st_mode & 07777, st.st_gid};
            }
        return m;
    };
    auto opened_as = [&](const std::vector<std::string>& account,
                         const std::vector<std::string>& files) {
        std::vector<std::string> argv = account;
        argv.insert(argv.end(), {"/usr/bin/python3", "-c",
                                 "import sys\n"
                                 "for p in sys.argv[1:]:\n"
                                 "    try:\n"
                                 "        open(p, 'rb').read(1)\n"
                                 "        print('opened', p)\n"
                                 "    except OSError as e:\n"
                                 "        print('refused', e.errno, p)\n"});
        argv.insert(argv.end(), files.begin(), files.end());
        sim::Ran ran = sim::run_in(t, argv, "", {}, 60);
        EXPECT_EQ(ran.status, 0) << ran.err;
        return ran.out;
    };
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    const std::vector<std::string> member = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--groups=" + std::to_string(users_gid)};

    auto installed = modes();
    std::vector<std::string> files;
    int journals = 0, pages = 0;
    for (const auto& [path, m] : installed) {
        if (S_ISDIR(m.mode)) continue;
        files.push_back(path);
        journals += path.size() > 4 && path.compare(path.size() - 4, 4, ".log") == 0;
        pages += path.find("/alpha/p/") != std::string::npos && path.back() == 'a';
    }
    EXPECT_GE(journals, 1);
    EXPECT_GE(pages, 1);
    for (const char* d : {"alpha", "alpha/p", "lambda", "logging"}) {
        const Mode& m = installed[root + "/" + d];
        EXPECT_EQ(m.mode & 077, 0u) << d << " " << std::oct << m.mode;
    }
    std::string tried = opened_as(nobody, files);
    EXPECT_EQ(tried.find("opened"), std::string::npos) << tried;
    for (const char* f : {"/lambda/logbuch", "/logging/a_errfile"})
        EXPECT_NE(tried.find("refused 13 " + root + f + "\n"), std::string::npos) << f << tried;

    std::tie(rc, out) = setup(answers(root, "", "update_only"));
    ASSERT_EQ(rc, 0) << out;
    auto updated = modes();
    for (const auto& [path, m] : installed) {
        if (updated.count(path) == 0) continue;
        EXPECT_TRUE(updated[path] == m)
            << path << " " << std::oct << m.mode << " -> " << updated[path].mode;
    }

    // The administrators' group named: the next update lets it in.
    ASSERT_EQ(
        sim::run({"sed", "-i", "s/^QX_ADMIN_GROUP=.*/QX_ADMIN_GROUP=users/", root + "/etc/config"})
            .first,
        0);
    std::tie(rc, out) = setup(answers(root, "", "update_only"));
    ASSERT_EQ(rc, 0) << out;
    EXPECT_TRUE(sim::wait_for([&] { return tool(root, "a_get_compat", {}).first == 0; }, 60));
    document();
    auto grouped = modes();
    EXPECT_TRUE((grouped[root + "/alpha/p"] == Mode{02750, users_gid}))
        << std::oct << grouped[root + "/alpha/p"].mode;
    std::vector<std::string> fresh;
    for (const auto& [path, m] : grouped)
        if (installed.count(path) == 0 && path.find("/alpha/p/") != std::string::npos &&
            !S_ISDIR(m.mode)) {
            fresh.push_back(path);
            EXPECT_TRUE((m == Mode{0640, users_gid})) << path << " " << std::oct << m.mode;
        }
    ASSERT_FALSE(fresh.empty());
    tried = opened_as(member, fresh);
    EXPECT_EQ(tried.find("refused"), std::string::npos) << tried;
    tried = opened_as(nobody, fresh);
    EXPECT_EQ(tried.find("opened"), std::string::npos) << tried;
}

// A file system without hard links (a vfat image).
TEST_F(SetupHost, FatVolumeIsRefused) {
    const std::string mkfs = "/usr/sbin/mkfs.vfat";
    if (access(mkfs.c_str(), X_OK) != 0) GTEST_SKIP() << mkfs << " (dosfstools) is not installed";
    std::string image = t + "/fat.img", mnt = t + "/fat";
    mkdir(mnt.c_str(), 0755);
    std::ofstream(image).close();
    ASSERT_EQ(truncate(image.c_str(), 16 << 20), 0);
    ASSERT_EQ(sim::run({mkfs, image}).first, 0);
    // The kernel's vfat where it has one, else the FUSE one.
    auto mounted = sim::run({"mount", "-o", "loop", image, mnt});
    if (mounted.first != 0)
        mounted =
            sim::run({"sh", "-c", "fusefat -o rw+ \"$0\" \"$1\" >/dev/null 2>&1", image, mnt});
    if (mounted.first != 0) GTEST_SKIP() << "no vfat can be mounted here: " << mounted.second;
    struct Unmount {
        std::string dir;
        ~Unmount() { sim::run({"umount", dir}); }
    } unmount{mnt};
    auto [rc, out] = setup(answers(mnt + "/fax"));
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("cannot make hard links"), std::string::npos) << out;
    EXPECT_FALSE(exists(mnt + "/fax"));
    EXPECT_FALSE(exists(mnt + "/fax/l1"));
    EXPECT_FALSE(exists(mnt + "/fax/l2"));
}

TEST_F(SetupHost, RefusalsLeaveNothing) {
    struct Case {
        std::string root, extra, expect;
    } cases[] = {
        {t + "/a;b", "", "cannot take the installation"},
        {t + "/a:b", "", "cannot take the installation"},
        {t + "/a%b", "", "cannot take the installation"},
        {t + "/a?b", "", "cannot take the installation"},
        {t + "/a\tb", "", "cannot take the installation"},
        {t + "/" + std::string(10000, 'x'), "", "longer than"},
        {medium, "", "medium itself"},
        {medium + "/", "", "medium itself"},
        {"/", "", "a directory of the system"},
        {t + "/foreign", "", "holds files but no installation"},
        {t + "/new", "colour = red\n", ":12: unknown key \"colour\""},
        {t + "/new", "company = again\n", "given twice"},
        {t + "/new", "", ""}, // the password file made empty below
    };
    mkdir((t + "/foreign").c_str(), 0755);
    std::ofstream(t + "/foreign/letter.txt") << "not ours";
    for (auto& c : cases) {
        std::string file = answers(c.root, c.extra);
        if (c.expect.empty()) {
            std::ofstream(t + "/pw") << "\n";
            c.expect = "must not be empty";
        }
        auto [rc, out] = setup(file);
        EXPECT_EQ(rc, 1) << c.root.substr(0, 80);
        EXPECT_NE(out.find(c.expect), std::string::npos) << c.root.substr(0, 80) << ": " << out;
        if (c.root.rfind(t + "/", 0) == 0 && c.root != t + "/foreign") {
            EXPECT_FALSE(exists(c.root)) << c.root.substr(0, 80);
        }
    }
    EXPECT_EQ(sim::read_file(t + "/foreign/letter.txt"), "not ours");
    // A missing key is named.
    std::ofstream(t + "/short") << "language = english\nroot = " << t << "/new\n";
    auto [rc, out] = setup(t + "/short");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("key \"components\" missing"), std::string::npos) << out;
    // Without a terminal the dialogs cannot start: a message and status 1.
    auto no_terminal = sim::run({setup_program});
    EXPECT_EQ(no_terminal.first, 1);
    EXPECT_NE(no_terminal.second.find("need a terminal"), std::string::npos) << no_terminal.second;
    // Nothing to remove in a directory without an installation.
    auto removal = remove(t + "/foreign", "y");
    EXPECT_EQ(removal.first, 1);
    EXPECT_TRUE(exists(t + "/foreign/letter.txt"));
    for (const char* system : {"/", "/usr", "/etc/", "relative/dir"}) {
        removal = remove(system, "y");
        EXPECT_EQ(removal.first, 1) << system;
        EXPECT_NE(removal.second.find("no installation of this system"), std::string::npos)
            << system << ": " << removal.second;
    }
}

// The answer file of docs/setup.md, as it stands there, installs; only its
// root and its password file are this test's.
TEST_F(SetupHost, TheDocumentedAnswerFileInstalls) {
    std::string page = sim::read_file(QX_SOURCE_DIR "/docs/setup.md");
    size_t at = page.find("```ini answers\n");
    ASSERT_NE(at, std::string::npos) << "no answer file in docs/setup.md";
    at += 15;
    std::string text = page.substr(at, page.find("```", at) - at);
    const std::string root = t + "/documented";
    for (auto [key, value] : {std::pair{"root = ", root}, {"admin_password_file = ", t + "/pw"}}) {
        size_t line = text.find(std::string("\n") + key);
        ASSERT_NE(line, std::string::npos) << key;
        text.replace(line + 1, text.find('\n', line + 1) - line - 1, key + value);
    }
    std::ofstream(t + "/documented.answers") << text;
    auto [rc, out] = setup(t + "/documented.answers");
    ASSERT_EQ(rc, 0) << out;
    EXPECT_TRUE(has_line(sim::read_file(root + "/etc/config"), "FAXROOT=" + root));
    EXPECT_NE(tool(root, "o_get_config", {"COMPANY"}).second.find("Example Ltd"),
              std::string::npos);
}

// Every refusal of an answer file names the file and the line.
TEST_F(SetupHost, AnswerFileRefusalsNameFileAndLine) {
    const std::string root = t + "/new";
    std::ofstream(t + "/open.pw") << "Secret\n";
    chmod((t + "/open.pw").c_str(), 0644);
    std::ofstream(t + "/long.pw") << std::string(21, 'p') << "\n";
    chmod((t + "/long.pw").c_str(), 0600);
    // The lines of answers(): 1 language, 3 components, 4 omega_host,
    // 5 country, 6 mail, 11 admin_password_file.
    struct Case {
        std::string from, to;  // a line of the file replaced (or "" to append)
        int line;
        std::string reason;
    } cases[] = {
        {"language = english", "language = klingon", 1, "language \"klingon\""},
        {"components = omega, alpha, theta, pi", "components = omega, beta", 3,
         "component \"beta\""},
        {"components = omega, alpha, theta, pi", "components = update_only, pi", 3,
         "update_only stands alone"},
        {"components = omega, alpha, theta, pi", "components = alpha", 4, "omega_host is empty"},
        {"country = usa", "country = atlantis", 5, "country \"atlantis\""},
        {"", "qxlang = latin", 12, "qxlang \"latin\""},
        {"", "codeset = ebcdic", 12, "codeset \"ebcdic\""},
        {"mail = none", "mail = pigeon", 6, "mail \"pigeon\""},
        {"mail = none", "mail = smtp", 6, "Please enter the SMTP host"},
        {"", "colour = red", 12, "unknown key \"colour\""},
        {"", "fax = again", 12, "key \"fax\" given twice"},
        {"", "no equals sign", 12, "not a line of the form key = value"},
        {"country = usa", "# country = usa", 11, "key \"country\" missing"},
        {"admin_password_file = " + t + "/pw", "admin_password_file = " + t + "/open.pw", 11,
         "only its owner may read"},
        {"admin_password_file = " + t + "/pw", "admin_password_file = " + t + "/long.pw", 11,
         "too long"},
        {"admin_password_file = " + t + "/pw", "admin_password_file =", 11, "must not be empty"},
    };
    for (auto& c : cases) {
        std::string file = answers(root);
        std::string text = sim::read_file(file);
        if (c.from.empty())
            text += c.to + "\n";
        else
            text.replace(text.find(c.from), c.from.size(), c.to);
        std::ofstream(file) << text;
        auto [rc, out] = setup(file);
        EXPECT_EQ(rc, 1) << c.to;
        std::string expect =
            "The answer file cannot be used: " + file + ":" + std::to_string(c.line) + ": ";
        size_t at = out.find(expect);
        EXPECT_NE(at, std::string::npos) << c.to << ": " << out;
        if (at != std::string::npos)
            EXPECT_NE(out.find(c.reason, at), std::string::npos) << c.to << ": " << out;
        EXPECT_FALSE(exists(root)) << c.to;
    }
}

// A port of the new installation held by another program: setup names it
// in the server's own words and leaves nothing of the installation.
TEST_F(SetupHost, APortInUseIsNamedAndLeavesNothing) {
    int port = base + rpc_port_offset(OMEGA_PROG_BASE);
    int held = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << port;
    std::string root = t + "/new";
    auto [rc, out] = setup(answers(root, ""));
    close(held);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("omega: bind: port " + std::to_string(port) + "/udp in use"), std::string::npos)
        << out;
    EXPECT_FALSE(exists(root));
}

TEST_F(SetupHost, FullFileSystemLeavesNothingOfANewInstallation) {
    std::string small = t + "/small";
    mkdir(small.c_str(), 0755);
    sim::Tmpfs fs(small, "8m");
    if (!fs.ok) GTEST_SKIP() << "no tmpfs can be mounted here";
    auto [rc, out] = setup(answers(small + "/fax"));
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find(small + "/fax"), std::string::npos) << out;
    EXPECT_NE(out.find("not enough free space"), std::string::npos) << out;
    DIR* d = opendir(small.c_str());
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++entries;
    closedir(d);
    EXPECT_EQ(entries, 0);
    for (auto& f : system_files(small + "/fax"))
        EXPECT_FALSE(exists(f)) << f;
}

} // namespace

namespace {

// setup's dialogs on a real terminal of 80 by 24 cells: tmux runs it
// detached, keys go in with send-keys and the screen comes back with
// capture-pane.
struct Terminal {
    std::string sock;
    explicit Terminal(const std::string& name, const std::string& command) : sock(name) {
        sim::run({"tmux", "-L", sock, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y",
                  "24", "sh", "-c", command + "; echo EXIT=$?; sleep 600"});
    }
    ~Terminal() { sim::run({"tmux", "-L", sock, "kill-server"}); }
    std::string screen() {
        return sim::run({"tmux", "-L", sock, "capture-pane", "-p", "-t", "0"}).second;
    }
    bool wait(const std::string& text, double seconds = 20) {
        return sim::wait_for([&] { return screen().find(text) != std::string::npos; }, seconds);
    }
    // The keys go in one after the other, as typed ahead: setup reads them
    // in order whatever it is busy with.  (No lone Escape is among them;
    // one would need the program's reaction awaited before the next key.)
    void keys(std::initializer_list<const char*> names) {
        for (const char* n : names)
            sim::run({"tmux", "-L", sock, "send-keys", "-t", "0", n});
    }
    void type(const std::string& text) {
        sim::run({"tmux", "-L", sock, "send-keys", "-t", "0", "-l", text});
    }
};

TEST_F(SetupHost, DialogsInATerminalInstall) {
    if (sim::run({"tmux", "-V"}).first != 0) GTEST_SKIP() << "tmux is not installed";
    const std::string root = t + "/fax root 'a' $b&";
    std::string env = "env TERM=xterm LANG=C.UTF-8 QX_SETUP_ETC='" + t +
                      "/etc' QUORIXRPCPORT=" + std::to_string(base) +
                      " QUORIXRPCOFFSET=" + std::to_string(offset) + " LOCALHOSTNAME=localhost ";
    Terminal term("qxsetup-" + std::to_string(getpid()), env + "'" + setup_program + "'");
    ASSERT_TRUE(term.wait("Please select the installation language.")) << term.screen();
    std::string scr = term.screen();
    EXPECT_NE(scr.find("English (English)"), std::string::npos) << scr;
    // Only the texts the medium brings are offered.
    EXPECT_EQ(scr.find("German"), std::string::npos) << scr;
    EXPECT_EQ(scr.find("French"), std::string::npos) << scr;
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("Please enter the directory")) << term.screen();
    // A paste far longer than the field: the field keeps its maximum and
    // one message answers.
    term.keys({"Home"});
    term.type(std::string(10000, 'x'));
    ASSERT_TRUE(term.wait("field length exceeded")) << term.screen();
    term.keys({"Enter", "Enter"}); // out of the full field, then next
    ASSERT_TRUE(term.wait("This directory cannot take the installation")) << term.screen();
    term.keys({"Enter"});
    ASSERT_TRUE(
        sim::wait_for([&] { return term.screen().find("cannot take") == std::string::npos; }, 20))
        << term.screen();
    term.keys({"Home"});
    term.type(t + "/a;b");
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("cannot take the installation")) << term.screen();
    // The whole reason, wrapped in setup's own box.
    ASSERT_TRUE(term.wait("which the configuration cannot carry")) << term.screen();
    EXPECT_NE(term.screen().find("Setup message"), std::string::npos) << term.screen();
    term.keys({"Enter", "Home"});
    term.type(root);
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("Continue with the installation?")) << term.screen();
    EXPECT_FALSE(exists(t + "/a;b"));
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("Mark the components")) << term.screen();
    EXPECT_EQ(term.screen().find("Update only"), std::string::npos) << term.screen();
    // Without omega here (the cursor starts on it: update only is not
    // listed in a new root), the omega host named must answer.
    term.keys({"Space", "Enter"});
    ASSERT_TRUE(term.wait("The omega host of this installation")) << term.screen();
    term.type("nohost.invalid");
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("does not answer: nohost.invalid")) << term.screen();
    term.keys({"Enter", "F1"}); // back to the components, all marked again
    ASSERT_TRUE(term.wait("Mark the components")) << term.screen();
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("Choose with the cursor keys")) << term.screen();
    EXPECT_NE(term.screen().find("Dominican Republic"), std::string::npos) << term.screen();
    term.keys({"Enter"}); // usa
    ASSERT_TRUE(term.wait("Language")) << term.screen();
    term.keys({"Enter"}); // english, the country's
    ASSERT_TRUE(term.wait("Codeset")) << term.screen();
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("How the system sends mail")) << term.screen();
    // SMTP wants its host.
    term.keys({"Up", "Up", "Space", "Enter"});
    ASSERT_TRUE(term.wait("SMTP host:")) << term.screen();
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("Please enter the SMTP host")) << term.screen();
    term.keys({"Enter", "F1"});
    ASSERT_TRUE(term.wait("How the system sends mail")) << term.screen();
    term.keys({"Down", "Down", "Space", "Enter"}); // none
    ASSERT_TRUE(term.wait("Who runs this installation?")) << term.screen();
    for (const char* f : {"Test Company", "Ann Admin", "555 1", "555 2"}) {
        term.type(f);
        term.keys({"Enter"});
    }
    ASSERT_TRUE(term.wait("Password of the administrator")) << term.screen();
    term.keys({"Enter", "Enter"});
    ASSERT_TRUE(term.wait("must not be empty")) << term.screen();
    term.keys({"Enter"});
    term.type("Secret 1");
    term.keys({"Enter"});
    term.type("Secret 2");
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("passwords differ")) << term.screen();
    term.keys({"Enter"});
    term.type("Secret 1");
    scr = term.screen();
    EXPECT_EQ(scr.find("Secret"), std::string::npos) << scr;
    EXPECT_NE(scr.find("********"), std::string::npos) << scr;
    term.keys({"Enter"});
    term.type("Secret 1");
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("The installation is complete.", 240)) << term.screen();
    scr = term.screen();
    EXPECT_NE(scr.find("Setup message"), std::string::npos) << scr;
    EXPECT_EQ(scr.find("WARNING"), std::string::npos) << scr;
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("EXIT=0")) << term.screen();
    expect_installed(root);
    {
        // Run again, the dialogs offer the recorded root first.
        Terminal again("qxsetup2-" + std::to_string(getpid()), env + "'" + setup_program + "'");
        ASSERT_TRUE(again.wait("Please select the installation language.")) << again.screen();
        again.keys({"Enter"});
        ASSERT_TRUE(again.wait("[" + root + " ")) << again.screen();
    }
    // A file of the administrator's own stays; the removal names the root
    // it stays in, once, and says it did not remove everything.
    std::ofstream(root + "/notes.txt") << "mine";
    auto [rc, out] = remove(root, "y");
    EXPECT_EQ(rc, 1) << out;
    std::string named = "Could not be removed: " + root + "\n";
    EXPECT_NE(out.find(named), std::string::npos) << out;
    EXPECT_EQ(out.find(named), out.rfind(named)) << out;
    EXPECT_EQ(sim::read_file(root + "/notes.txt"), "mine");
    for (auto& f : system_files(root))
        EXPECT_FALSE(exists(f)) << f;
    EXPECT_EQ(processes_below(root), 0);
}

// Every setting an installation holds that setup writes, by where it is
// kept: omega's configuration and each table setup writes to (phone book
// and its entries, routes, users, alpha, theta, pi, printers, line groups),
// alpha's users, and the files: etc/config, etc/mailsend.ini, the version
// record and every file below the host's etc.  The logs (setup.log,
// config/software.log) grow by design and are left out.
std::map<std::string, std::string> stored_settings(SetupHost& h, const std::string& root) {
    std::map<std::string, std::string> out;
    auto o = [&](const std::string& name, std::vector<std::string> args,
                 const std::string& user = "") {
        auto [rc, text] = h.tool(root, name, args, user);
        std::string key = name;
        for (auto& a : args)
            key += " " + a;
        out[key] = std::to_string(rc) + ": " + text;
    };
    o("o_get_cf_ll", {"1", "", "500", "n"});
    o("o_get_tebu_ll", {});
    o("o_get_tebul_ll", {"common", "6", "", "100"}, "FAXADM");
    o("o_get_ro_ll", {});
    o("o_get_u_llb", {"localhost", "", "100"});
    o("o_get_al_ll", {});
    o("o_get_th_ll", {});
    o("o_get_pi_ll", {});
    o("o_get_faxg_ll", {});
    for (const char* p : {".quorixpsp", ".conv_text"})
        o("o_get_pr", {p});
    for (const char* u : {"quorix", "FAXADM", ".winpr", ".routing"}) {
        o("o_get_user", {"localhost", u});
        o("a_get_user", {u});
    }
    for (const char* f : {"etc/config", "etc/mailsend.ini", "config/VERSION"})
        out[f] = sim::read_file(root + "/" + f);
    std::string host_files = sim::run({"find", h.t + "/etc", "-type", "f"}).second;
    std::stringstream files(host_files);
    for (std::string f; std::getline(files, f);)
        out[f] = sim::read_file(f);
    return out;
}

// An update through the dialogs, Return pressed in every one of them,
// changes nothing that the installation holds.
TEST_F(SetupHost, UpdateThroughTheDialogsKeepsEverySetting) {
    if (sim::run({"tmux", "-V"}).first != 0) GTEST_SKIP() << "tmux is not installed";
    const std::string root = t + "/kept";
    // Values the dialogs do not start with on a new installation: another
    // country, language and codeset, and SMTP.
    std::string file = answers(root, "qxlang = german\ncodeset = roman8\nsmtp_host = "
                                     "mail.example.org\nsmtp_user = faxuser\n");
    sim::run({"sed", "-i", "s/^country = .*/country = great_britain/; s/^mail = .*/mail = smtp/",
              file});
    auto [rc, out] = setup(file);
    ASSERT_EQ(rc, 0) << out;
    auto before = stored_settings(*this, root);
    EXPECT_NE(before["etc/mailsend.ini"].find("host=mail.example.org"), std::string::npos)
        << before["etc/mailsend.ini"];
    EXPECT_NE(before["o_get_cf_ll 1  500 n"].find("LKZIDX     3"), std::string::npos)
        << before["o_get_cf_ll 1  500 n"];

    std::string env = "env TERM=xterm LANG=C.UTF-8 QX_SETUP_ETC='" + t +
                      "/etc' QUORIXRPCPORT=" + std::to_string(base) +
                      " QUORIXRPCOFFSET=" + std::to_string(offset) + " LOCALHOSTNAME=localhost ";
    Terminal term("qxsetup3-" + std::to_string(getpid()), env + "'" + setup_program + "'");
    // Each dialog by a text of its own, then Return.
    for (const char* dialog :
         {"Please select the installation language.", "Please enter the directory",
          "Continue with the installation?", "Mark the components", "Choose with the cursor keys",
          "Language", "Codeset", "How the system sends mail", "SMTP host:", "SMTP user:",
          "Who runs this installation?", "Full name:", "Phone:", "Fax:",
          "Password of the administrator", "The same password again"}) {
        ASSERT_TRUE(term.wait(dialog, 120)) << dialog << ":\n" << term.screen();
        term.keys({"Enter"});
    }
    ASSERT_TRUE(term.wait("The installation is complete.", 240)) << term.screen();
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait("EXIT=0")) << term.screen();
    auto after = stored_settings(*this, root);
    for (auto& [where, value] : before)
        EXPECT_EQ(after[where], value) << where;
    EXPECT_EQ(after.size(), before.size());
}

} // namespace

namespace {

// Two hosts in network namespaces of their own, each with its own /run (so
// its own port mapper): hosta installs everything, hostb alpha alone with
// hosta as its omega host, and hosta's omega lists hostb.
TEST_F(SetupHost, SecondHostInstallsAlphaWithTheFirstAsOmega) {
    sys_test::HostNet net(base, {"hosta", "hostb"});
    if (!net.ok) GTEST_SKIP() << "no network namespaces here (needs root and ip netns)";
    auto on = [&](int host, std::vector<std::string> argv) {
        std::string name = net.names[host];
        std::string run = t + "/run-" + name, etc = t + "/etc-" + name;
        mkdir(run.c_str(), 0755);
        mkdir(etc.c_str(), 0755);
        argv.insert(argv.begin(), {"ip", "netns", "exec", net.ns[host], "sh", "-c",
                                   "mount --bind \"$0\" /run && exec \"$@\"", run, "env",
                                   "LOCALHOSTNAME=" + name, "QX_SETUP_ETC=" + etc});
        return sim::run(argv);
    };
    struct Stop {
        sys_test::HostNet& net;
        ~Stop() {
            // The port mappers setup started in the namespaces.
            for (auto& ns : net.ns)
                sim::run({"sh", "-c", "for p in $(ip netns pids \"$0\"); do kill $p; done", ns});
        }
    } stop{net};
    const std::string a = t + "/a", b = t + "/b";
    // hosta's omega takes writes from its own name's address (its tools)
    // and from hostb: the administrator gives setup the trusted hosts.
    auto [rc, out] =
        on(0, {"env", "QX_TRUSTED_HOSTS=hosta hostb", setup_program, "-answers", answers(a)});
    ASSERT_EQ(rc, 0) << out;
    EXPECT_TRUE(has_line(sim::read_file(a + "/etc/config"), "QX_TRUSTED_HOSTS=hosta hostb"));
    std::string file = answers(b, "", "alpha");
    sim::run({"sed", "-i", "s/^omega_host =.*/omega_host = hostb-is-not-omega/", file});
    std::tie(rc, out) = on(1, {setup_program, "-answers", file});
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("does not answer"), std::string::npos) << out;
    EXPECT_FALSE(exists(b));
    sim::run({"sed", "-i", "s/^omega_host =.*/omega_host = hosta/", file});
    std::tie(rc, out) = on(1, {setup_program, "-answers", file});
    ASSERT_EQ(rc, 0) << out;
    EXPECT_TRUE(has_line(sim::read_file(b + "/etc/config"), "OMEGAHOST=hosta"));
    auto alphas = on(0, {"env", "FAXROOT=" + a, a + "/cmdline/o_get_al_ll"});
    EXPECT_NE(alphas.second.find("hostb"), std::string::npos) << alphas.second;
    auto users = on(0, {"env", "FAXROOT=" + a, a + "/cmdline/o_get_user", "hostb", "FAXADM"});
    EXPECT_EQ(users.first, 0) << users.second;
    for (auto [host, root] : {std::pair{1, b}, std::pair{0, a}}) {
        // The word "remove" in any case.
        std::tie(rc, out) =
            on(host, {setup_program, host == 1 ? "1REMOVE" : "1remove", root, "-yes"});
        EXPECT_EQ(rc, 0) << out;
        EXPECT_FALSE(exists(root)) << out;
    }
}

} // namespace
