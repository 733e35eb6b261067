#!/usr/bin/python3
"""demo_test.py -- scripts/demo.sh run as a user runs it, on a terminal: its
guest's request of the movie the demo inserts is accepted, and Ctrl-C (the
terminal's interrupt key) or kill (SIGTERM to it alone), once it is up or
while a step runs, ends it with everything it started.
  demo_test.py SOURCE_DIR BUILD_DIR

This process is made the reaper of every process the demo leaves behind, so
that whatever outlives the demo shows up here as a child of ours.
"""

import ctypes
import os
import pty
import re
import select
import shutil
import signal
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
UP_SECONDS = 600  # the whole demo on a loaded machine
STOP_SECONDS = 60


def live_children():
    """Our children that have not ended: (pid, command) pairs; zombies reaped."""
    me = str(os.getpid())
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if fields[1] != me:
            continue
        if fields[0] == "Z":
            try:
                os.waitpid(int(entry), os.WNOHANG)
            except ChildProcessError:
                pass
            continue
        found.append((int(entry), command))
    return found


class Demo:
    """scripts/demo.sh on a terminal of its own (a pty), as a user starts it;
    what it prints is kept in a log file."""

    def __init__(self, source, build, log):
        self.log = open(log, "wb")
        self.text = b""
        self.status = None
        env = dict(os.environ, DEMO_BIN=build)
        env.pop("DEMO_SECONDS", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe("bash", ["bash", os.path.join(source, "scripts/demo.sh")], env)

    def read(self, seconds):
        """Reads what comes within seconds; False once the terminal closed."""
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        self.log.write(data)
        self.log.flush()
        self.text += data
        return bool(data)

    def wait_for(self, pattern, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if re.search(pattern.encode(), self.text, re.M):
                return True
            if not self.read(0.2) and not self.ended():
                time.sleep(0.2)
            if self.ended():
                return False
        return False

    def ended(self):
        if self.status is None and os.waitpid(self.pid, os.WNOHANG)[0] == self.pid:
            self.status = 1  # any end before its stop is a failure of the case
        return self.status is not None

    def wait_end(self, seconds):
        """The exit status after a stop, or None when it did not end in time."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read(0.1)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                while self.read(0):
                    pass
                return status
        return None

    def kill(self):
        try:
            os.killpg(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass


def run_case(source, build, name, wait_pattern, stop):
    """Starts the demo, waits for wait_pattern in its output, stops it with
    stop(demo) and returns (failures, output)."""
    failures = []
    log = os.path.join(os.environ.get("KORU_TEST_TMP", "/tmp"), name + ".log")
    demo = Demo(source, build, log)
    if not demo.wait_for(wait_pattern, UP_SECONDS):
        failures.append(f"{name}: the demo never showed {wait_pattern!r}:\n"
                        + demo.text.decode(errors="replace"))
        demo.kill()
        return failures, ""
    stop(demo)
    status = demo.wait_end(STOP_SECONDS)
    if status is None:
        failures.append(f"{name}: the demo did not end within {STOP_SECONDS} s of its stop")
        demo.kill()
    elif status == 0:
        failures.append(f"{name}: the demo exited 0 on its stop")
    # What a stop left behind is ours now; what is already dying gets a
    # moment, generous on a loaded machine.
    end = time.monotonic() + 30
    left = live_children()
    while left and time.monotonic() < end:
        time.sleep(0.1)
        left = live_children()
    for pid, command in left:
        failures.append(f"{name}: left running after the stop: {pid} {command}")
        os.kill(pid, signal.SIGKILL)
    demo.log.close()
    text = demo.text.decode(errors="replace").replace("\r\n", "\n")
    run = re.search(r"^logs and files in (\S+)", text, re.M)
    if run and "/koru-demo-" in run.group(1):
        shutil.rmtree(run.group(1), ignore_errors=True)
    return failures, text


def guest_request_failures(text):
    """The guest's session: logged in, the demo's movie requested and given
    a request number."""
    at = text.find("login guest")
    if at < 0:
        return ["the demo's client session has no guest log-in:\n" + text]
    asked = text.find("request_movie trailer.mpg", at)
    if asked < 0:
        return ["the guest never requests trailer.mpg:\n" + text[at:]]
    answer = text[asked:].split("\n")[1:4]
    if not any(line.strip().startswith("Request ID is ") for line in answer):
        return ["the guest's request of trailer.mpg was not accepted:\n" + "\n".join(answer)]
    return []


def main():
    source, build = sys.argv[1], sys.argv[2]
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("cannot become the reaper of the demo's processes")
        return 1
    failures = []
    ctrl_c = lambda demo: os.write(demo.fd, b"\x03")  # the terminal's interrupt key
    kill = lambda demo: os.kill(demo.pid, signal.SIGTERM)  # the demo's own process only
    cases = [
        ("ctrl-c once up", r"^press Ctrl-C to stop", ctrl_c),
        ("ctrl-c while the archive is listed", r"^started vaultgate", ctrl_c),
        ("kill during the main road", r"^the main road:", kill),
    ]
    for name, pattern, stop in cases:
        f, text = run_case(source, build, name, pattern, stop)
        failures += f
        if text and name == "ctrl-c once up":
            failures += guest_request_failures(text)
    for line in failures:
        print("FAILED: " + line)
    if not failures:
        print("the guest's request was accepted; each stop ended everything the demo started")
    return 1 if failures else 0


sys.exit(main())
