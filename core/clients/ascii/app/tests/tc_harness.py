"""The text clients on a real terminal, on an installation of their own.

Installation lays out FAXROOT with tests/system/install-root.sh, replaces
the text database by a fixture that holds only the item and journal
templates (every label then shows as its key), picks a private port base below 32000 and a
program-number offset, starts lambda -debug with LAMBDANOSTART, starts
nue, omega and alpha through l_ctl and makes the user "demo" (password
"demo") with o_ctl and a_ctl as an administrator would.

Terminal runs a program in a detached tmux session of its own tmux server
(80 by 24 unless told), sends keys with send-keys and reads the screen
with capture-pane (-e for attributes).

Used by the textclient tests of this folder and by textadmin's.
"""
import atexit
import fcntl
import os
import random
import re
import shutil
import socket
import subprocess
import tempfile
import time

# How long a wait for what the client shows may take on a loaded machine,
# where one step's writes through alpha and omega can wait seconds for the
# disk: the latency of a failure, not the time a step takes.
TIMEOUT = 60.0


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def _port_free(port):
    for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
        s = socket.socket(socket.AF_INET, kind)
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
        finally:
            s.close()
    return True


_locks = []


def free_port_base(count=8):
    """A block of ports below the kernel's ephemeral range, locked the same
    way as tests/sim/simproc.h does, so C++ and Python tests never meet."""
    os.makedirs("/tmp/qxports", mode=0o1777, exist_ok=True)
    rng = random.Random(os.getpid() ^ time.monotonic_ns())
    for _ in range(400):
        base = rng.randrange(20000 // 16, 32000 // 16) * 16
        fd = os.open("/tmp/qxports/%d" % base, os.O_RDWR | os.O_CREAT, 0o666)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        if all(_port_free(base + i) for i in range(count)):
            _locks.append(fd)
            return base
        os.close(fd)
    fail("no free port block")


def private_offset():
    return 100000 + (os.getpid() % 800000) * 8


def wait_for(test, seconds=TIMEOUT, what="condition"):
    """The first true value the test answers."""
    end = time.time() + seconds
    while time.time() < end:
        value = test()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


class Installation:
    def __init__(self, src, build, fixture_texts=True):
        self.src, self.build = src, build
        self.root = tempfile.mkdtemp(prefix="qxtest.")
        subprocess.run([os.path.join(src, "tests/system/install-root.sh"), build, self.root],
                       check=True, capture_output=True)
        if fixture_texts:
            self.fixture_textdb()
        self.base = free_port_base()
        self.offset = private_offset()
        self.env = dict(os.environ)
        for k in ("TMUX", "RPCTRANSPORT", "ALPHAHOST", "OMEGAHOST", "SETUSER"):
            self.env.pop(k, None)
        self.env.update({"FAXROOT": self.root, "QUORIXRPCPORT": str(self.base),
                         "QUORIXRPCOFFSET": str(self.offset), "LOCALHOSTNAME": "localhost",
                         "LAMBDANOSTART": "1"})
        self.lambda_proc = None

    def fixture_textdb(self):
        """The item and journal templates of textclient's texts and nothing else."""
        source = os.path.join(self.src, "core/runtime/textdb/textclient.txt")
        lines = [l for l in open(source) if re.match(r"quorixasc\.\w+item_fmt:|journal\.journal_", l)]
        fixture = os.path.join(self.root, "fixture-texts.txt")
        with open(fixture, "w") as f:
            f.writelines(lines)
        target = os.path.join(self.root, "locale/english/us")
        os.makedirs(target, exist_ok=True)
        subprocess.run([os.path.join(self.build, "core/runtime/textdb_build"), fixture,
                        os.path.join(target, "textdb")], check=True, capture_output=True)

    def path(self, rel):
        return os.path.join(self.root, rel)

    def tool(self, name, args, stdin="", user=None, check=True):
        env = dict(self.env)
        if user:
            env["SETUSER"] = user
        try:
            r = subprocess.run([self.path("cmdline/" + name)] + list(args), input=stdin,
                               env=env, capture_output=True, text=True, timeout=120)
        except subprocess.TimeoutExpired:
            fail("%s %s: no answer within 120 s" % (name, " ".join(args)))
        if check and r.returncode != 0:
            fail("%s %s: exit %d\n%s%s" % (name, " ".join(args), r.returncode, r.stdout,
                                           r.stderr))
        return r

    def alpha_answers(self):
        return self.tool("a_ctl", ["get_compat"], check=False).returncode == 0

    def board(self):
        """The lines on alpha's red board (id, time, text); [] when alpha
        does not answer."""
        r = self.tool("a_ctl", ["get_board", "0"], check=False)
        if r.returncode != 0:
            return []
        return [l for l in r.stdout.splitlines() if l.strip() and not l.startswith("letzte ")]

    def start(self, admin_password="adm-secret"):
        # With 5 % of the file system or less free alpha puts its disk-space
        # line on the board, and the clients open the board over whatever
        # menu is up: no key sequence of a test would then mean what it says.
        st = os.statvfs(self.root)
        if st.f_blocks and st.f_bavail / st.f_blocks <= 0.05:
            fail("only %.1f %% of the file system under %s is free: alpha puts its disk-space "
                 "line on the board, which the clients open over every menu"
                 % (100.0 * st.f_bavail / st.f_blocks, self.root))
        log = open(self.path("lambda.out"), "w")
        self.lambda_proc = subprocess.Popen([self.path("lambda/lambda"), "-debug"],
                                            cwd=self.root, env=self.env, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)

        def lambda_up():
            s = socket.socket()
            try:
                return s.connect_ex(("127.0.0.1", self.base + 3)) == 0
            finally:
                s.close()
        wait_for(lambda_up, what="lambda to take connections")
        for server in ("nue", "omega"):
            self.tool("l_ctl", ["startserver", server])
        wait_for(lambda: self.tool("o_ctl", ["get_al_ll"], check=False).returncode == 0,
                 what="omega to answer")
        self.tool("o_ctl", ["put_alpha"], "localhost\nrpc\nthis host\n")
        self.tool("o_ctl", ["put_user"], "localhost\ndemo\nDemo user\n\n\nn\n\n50\n")
        self.tool("o_ctl", ["cha_admpw", "", admin_password])
        self.tool("l_ctl", ["startserver", "alpha"])
        wait_for(self.alpha_answers, what="alpha to answer")
        self.tool("a_ctl", ["put_user"],
                  "demo\n\n\n0\n" + "0\n" * 10 + "50\n0\n0\n0\n0\n\ndemo@localhost\n\n")
        self.tool("a_ctl", ["cha_pw", "demo", admin_password, "demo"], user="FAXADM")

    def stop_alpha(self):
        self.tool("l_ctl", ["stopserver", "alpha"], check=False)
        wait_for(lambda: not self.alpha_answers(), what="alpha to stop")

    def central_log(self):
        r = self.tool("l_ctl", ["translog"], check=False)
        return r.stdout

    def close(self):
        if self.lambda_proc is not None:
            try:
                os.killpg(self.lambda_proc.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.lambda_proc.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(self.lambda_proc.pid, 9)
                self.lambda_proc.wait()
        for prog in range(6):
            subprocess.run(["rpcinfo", "-d", str(self.offset + 16011960 + prog), "1"],
                           capture_output=True)
        if self.root.startswith(tempfile.gettempdir() + "/qxtest."):
            shutil.rmtree(self.root, ignore_errors=True)


def report_failure(inst, case, error):
    """FAIL and the reason, with what alpha's board holds: a line posted
    while a client runs opens the board over its menu and takes the keys
    meant for the menu."""
    print("FAIL %s: %s" % (case, error))
    lines = inst.board() if inst.lambda_proc is not None else []
    if lines:
        print("alpha's board (opened over the menu when it changed):\n  " + "\n  ".join(lines))


class Terminal:
    """One program in a tmux session of its own server."""
    count = 0
    # The terminals not closed yet: a case that fails leaves its program
    # and tmux server behind otherwise.
    open_ones = []

    def __init__(self, command, env, cols=80, rows=24, tag="tc"):
        Terminal.count += 1
        self.sock = "qx%s-%d-%d" % (tag, os.getpid(), Terminal.count)
        self.env = dict(env)
        self.env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": "xterm"})
        self.env.pop("TMUX", None)
        self.status_file = tempfile.mktemp(prefix="qxtc-status.")
        # The exit status and the terminal modes the program left behind.
        script = ("trap : INT; %s; echo \"EXIT=$?\" > %s; stty -a | tr ' ;' '\\n\\n' | "
                  "grep -E '^-?(icanon|echo)$' | tr '\\n' ' ' >> %s; sleep 600"
                  % (command, self.status_file, self.status_file))
        self.tmux("new-session", "-d", "-x", str(cols), "-y", str(rows), "sh", "-c", script)
        Terminal.open_ones.append(self)

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null"] + list(args),
                              env=self.env, check=check, capture_output=True,
                              text=True).stdout

    def keys(self, *names):
        for name in names:
            self.tmux("send-keys", "-t", "0", name)
            time.sleep(0.15)

    def text(self, s):
        self.tmux("send-keys", "-t", "0", "-l", s)
        time.sleep(0.15)

    def screen(self, attributes=False):
        args = ["capture-pane", "-p", "-t", "0"] + (["-e"] if attributes else [])
        return self.tmux(*args)

    def wait_for(self, what, present=True, seconds=TIMEOUT, attributes=False):
        end = time.time() + seconds
        while True:
            s = self.screen(attributes)
            if (re.search(what, s, re.M) is not None) == present:
                return self.settled(s, attributes)
            if time.time() > end:
                fail("%s %r on screen:\n%s" % ("no" if present else "still", what, s))
            time.sleep(0.05)

    def settled(self, s, attributes=False):
        end = time.time() + TIMEOUT
        while time.time() < end:
            time.sleep(0.1)
            again = self.screen(attributes)
            if again == s:
                return s
            s = again
        return s

    def exit_status(self, seconds=TIMEOUT):
        """The program's exit status and the modes the terminal was left in."""
        end = time.time() + seconds
        while time.time() < end:
            if os.path.exists(self.status_file):
                text = open(self.status_file).read()
                if "\n" in text and ("echo" in text or "icanon" in text):
                    m = re.match(r"EXIT=(\d+)\n(.*)", text, re.S)
                    return int(m.group(1)), m.group(2).split()
            time.sleep(0.05)
        fail("the program did not end:\n" + self.screen())

    def pane_pid(self):
        return int(self.tmux("display-message", "-p", "-t", "0", "#{pane_pid}").strip())

    def kill_server(self):
        self.tmux("kill-server", check=False)

    def close(self):
        self.kill_server()
        if os.path.exists(self.status_file):
            os.unlink(self.status_file)
        if self in Terminal.open_ones:
            Terminal.open_ones.remove(self)


@atexit.register
def _close_terminals():
    for t in list(Terminal.open_ones):
        t.close()
