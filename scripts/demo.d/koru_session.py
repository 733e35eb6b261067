#!/usr/bin/python3
# koru_session.py -- runs koru_client on a terminal of its own (a pty) and
# types a session into it: each command after the client's prompt, each
# password when the client asks for one (from a "user password" file), and
# prints the screen as the user sees it. Lines starting with '#' are printed
# as remarks between the commands.
#   koru_session.py PASSWORDS CLIENT ARGS... < SESSION
import os
import pty
import re
import select
import signal
import sys
import time

STEP_SECONDS = 60
PROMPT = re.compile(rb"\n/[^\n]*>$")
ASKS = (b"Password:", b"Old password:", b"New password:")


def main():
    passwords = {}
    with open(sys.argv[1]) as f:
        for line in f:
            words = line.split()
            if len(words) == 2:
                passwords[words[0]] = words[1]
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(sys.argv[2], sys.argv[2:])

    # The client sits in a session of its own (its terminal's): a stop of
    # this script ends it too, and waits for it, a bounded time.
    def stop(signum, frame):
        signal.signal(signum, signal.SIG_DFL)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                break
            end = time.monotonic() + 5
            while time.monotonic() < end:
                try:
                    ended = os.waitpid(pid, os.WNOHANG)[0] == pid
                except ChildProcessError:
                    ended = True
                if ended:
                    os._exit(128 + signum)
                time.sleep(0.05)
        os._exit(128 + signum)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, stop)
    screen = b""
    user = None
    held = b""  # the last line shown so far, held back while it may be a prompt

    def write(data):
        sys.stdout.write(data.decode(errors="replace"))
        sys.stdout.flush()

    def show(data):
        # Everything up to the last line end goes out at once; a remark that
        # follows then stands above the prompt it belongs to.
        nonlocal held
        text = (held + data).replace(b"\r\n", b"\n")
        cut = text.rfind(b"\n")
        if cut < 0:
            held = text
            return
        write(text[:cut])
        held = text[cut:]

    def flush():
        nonlocal held
        write(held)
        held = b""

    def type_line(text):
        flush()
        os.write(fd, text.encode() + b"\n")

    def wait_until(done):
        # Reads until done(screen) holds and the client stays quiet a moment.
        nonlocal screen
        end = time.monotonic() + STEP_SECONDS
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if not ready:
                if done(screen):
                    return True
                continue
            try:
                data = os.read(fd, 65536)
            except OSError:
                return False
            if not data:
                return False
            show(data)
            screen += data
        return False

    def answer_prompt():
        # A password request is answered; the prompt ends the step.
        nonlocal screen
        while True:
            asked = lambda s: s.rstrip().endswith(ASKS) or PROMPT.search(s) is not None
            if not wait_until(asked):
                return False
            if PROMPT.search(screen):
                screen = b""
                return True
            screen = b""
            type_line(passwords.get(user, ""))

    ok = answer_prompt()
    for line in sys.stdin:
        line = line.rstrip("\n")
        if not ok:
            break
        if not line.strip():
            continue
        if line.startswith("#"):
            write(("\n" + line).encode())
            continue
        words = line.split()
        if words[0] in ("login", "register_user", "passwd") and len(words) > 1:
            user = words[1]
        type_line(line)
        ok = answer_prompt()
    if ok:
        type_line("quit")
        wait_until(lambda s: False)
    flush()
    os.waitpid(pid, 0)
    print()
    if not ok:
        print("the client stopped answering", file=sys.stderr)
        sys.exit(1)


main()
