#!/usr/bin/python3
"""demo_test.py -- scripts/demo.sh run as a user runs it: its guest's request
of the movie the demo inserts is accepted, and Ctrl-C (SIGINT to its process
group) or kill (SIGTERM to it alone), once it is up or while a step runs,
ends it with everything it started.
  demo_test.py SOURCE_DIR BUILD_DIR

This process is made the reaper of every process the demo leaves behind, so
that whatever outlives the demo shows up here as a child of ours.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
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


def wait_for_line(path, pattern, proc, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        with open(path, errors="replace") as f:
            text = f.read()
        if re.search(pattern, text, re.M):
            return text
        if proc.poll() is not None:
            return None
        time.sleep(0.2)
    return None


def run_case(source, build, name, wait_pattern, stop):
    """Starts the demo, waits for wait_pattern in its output, stops it with
    stop(proc) and returns (failures, output)."""
    failures = []
    log = os.path.join(os.environ.get("KORU_TEST_TMP", "/tmp"), name + ".log")
    env = dict(os.environ, DEMO_BIN=build)
    env.pop("DEMO_SECONDS", None)
    with open(log, "w") as out:
        proc = subprocess.Popen(["bash", os.path.join(source, "scripts/demo.sh")], env=env,
                                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                start_new_session=True)
    text = wait_for_line(log, wait_pattern, proc, UP_SECONDS)
    if text is None:
        with open(log, errors="replace") as f:
            failures.append(f"{name}: the demo never showed {wait_pattern!r}:\n{f.read()}")
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return failures, ""
    stop(proc)
    try:
        status = proc.wait(STOP_SECONDS)
    except subprocess.TimeoutExpired:
        failures.append(f"{name}: the demo did not end within {STOP_SECONDS} s of its stop")
        os.killpg(proc.pid, signal.SIGKILL)
        status = proc.wait()
    if status == 0:
        failures.append(f"{name}: the demo exited 0 on its stop")
    # What a stop left behind is ours now; give what is already dying a moment.
    end = time.monotonic() + 5
    left = live_children()
    while left and time.monotonic() < end:
        time.sleep(0.1)
        left = live_children()
    for pid, command in left:
        failures.append(f"{name}: left running after the stop: {pid} {command}")
        os.kill(pid, signal.SIGKILL)
    with open(log, errors="replace") as f:
        text = f.read()
    run = re.search(r"^logs and files in (\S+)", text, re.M)
    if run and run.group(1).startswith("/tmp/koru-demo-"):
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
    # Ctrl-C: the terminal signals the whole foreground process group.
    f, text = run_case(source, build, "ctrl-c once up", r"^press Ctrl-C to stop",
                       lambda p: os.killpg(p.pid, signal.SIGINT))
    failures += f
    if text:
        failures += guest_request_failures(text)
    # kill: the demo's own process only, while its main-road step runs.
    f, _ = run_case(source, build, "kill during a step", r"^the main road:",
                    lambda p: os.kill(p.pid, signal.SIGTERM))
    failures += f
    for line in failures:
        print("FAILED: " + line)
    if not failures:
        print("the guest's request was accepted; each stop ended everything the demo started")
    return 1 if failures else 0


sys.exit(main())
