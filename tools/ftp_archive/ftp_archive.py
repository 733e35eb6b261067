#!/usr/bin/python3
"""ftp_archive.py -- an emulated archive server for tests and the demo.

An FTP daemon (pyftpdlib) over one directory, with what the archive adds to
the usual commands: the site command STAGE ("STAGE name" and "STAGE name
seconds"), LIST lines with fixed columns (the disk-cache mark "DK" at
columns 37-38, the size from column 48, the date at 58-69, then the name,
or nothing with --lines-end-at-date) and PORT to any host, connected when
the transfer command comes. Switches inject failures and refuse commands
that an archive may not know, and every command received is appended to a
log, one line each (passwords masked), with a line CONNECT per connection.
--login-delay makes each log-in take that long, as on a loaded archive.
Prints "ready <port>" once it listens.
"""

import argparse
import errno
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, proto_cmds
from pyftpdlib.servers import ThreadedFTPServer

_log_lock = threading.Lock()
_cache_lock = threading.Lock()
_pause_lock = threading.Lock()
_silent_lock = threading.Lock()


def listing_line(name, size, mtime, cached, named=True):
    """One LIST line: the archive's fixed columns, then the name unless
    named is false."""
    line = [" "] * 70
    line[0:10] = "-rw-r--r--"
    line[11:14] = "  1"
    line[15:22] = "archive"
    line[24:31] = "archive"
    if cached:
        line[37:39] = "DK"
    size_text = "%10d" % size
    date = time.strftime("%b %d %H:%M", time.gmtime(mtime))
    columns = "".join(line[:48]) + size_text + date
    return columns + " " + name if named else columns


def take_failure(path):
    """Whether the one-shot failure file exists; it is used up when it does."""
    if not path:
        return False
    try:
        os.unlink(path)
        return True
    except OSError:
        return False


class StalledFile:
    """A file being retrieved that gives its first bytes, then nothing until
    the release file exists: a sender stalled mid-file. The failure file
    ends it failed instead (426), as a transfer that broke."""

    def __init__(self, f, after, release, announce, failure):
        self._f = f
        self._left = after
        self._release = release
        self._announce = announce
        self._failure = failure
        self.name = f.name

    def read(self, size=-1):
        if self._left <= 0:
            if self._announce:
                self._announce()
                self._announce = None
            while not (self._release and os.path.exists(self._release)):
                if take_failure(self._failure):
                    raise OSError(errno.EIO, "the transfer broke")
                time.sleep(0.05)
            return self._f.read(size)
        if size < 0 or size > self._left:
            size = self._left
        data = self._f.read(size)
        self._left -= len(data)
        return data

    def seek(self, *args):
        return self._f.seek(*args)

    def close(self):
        self._f.close()

    @property
    def closed(self):
        return self._f.closed


class ArchiveFS(AbstractedFS):
    def open(self, filename, mode):
        f = AbstractedFS.open(self, filename, mode)
        settings = self.cmd_channel.settings
        if mode != "rb" or settings.pause_retr_after < 0:
            return f
        with _pause_lock:
            if settings.pause_retr_count == 0:
                return f
            settings.pause_retr_count -= 1
        name = os.path.basename(filename)
        return StalledFile(f, settings.pause_retr_after, settings.release_file,
                           lambda: self.cmd_channel.write_log("PAUSED RETR " + name),
                           settings.fail_file)

    def format_list(self, basedir, listing, ignore_err=True):
        handler = self.cmd_channel
        for name in listing:
            path = os.path.join(basedir, name)
            try:
                st = self.lstat(path)
            except OSError:
                if ignore_err:
                    continue
                raise
            line = listing_line(name, st.st_size, st.st_mtime, handler.is_cached(name),
                                not handler.settings.lines_end_at_date)
            yield (line + "\r\n").encode("utf8")


class ArchiveHandler(FTPHandler):
    abstracted_fs = ArchiveFS
    permit_foreign_addresses = True  # PORT to another host is the archive's job
    settings = None
    _transfer_cmd = None
    _pending_port = None
    _connecting = False

    proto_cmds = dict(proto_cmds)
    proto_cmds["STAGE"] = dict(
        perm=None, auth=True, arg=True,
        help="Syntax: STAGE <SP> file-name [<SP> seconds] (stage a file)")

    def handle(self):
        """The greeting, except to the first --silent-greetings connections:
        those are accepted and then hear nothing, as from a hung daemon."""
        settings = self.settings
        with _silent_lock:
            silent = settings.silent_greetings > 0
            if silent:
                settings.silent_greetings -= 1
        if not silent:
            return FTPHandler.handle(self)
        self.on_connect()
        self.write_log("SILENT")

    def on_connect(self):
        self._transfer_cmd = None
        self._pending_port = None
        self._connecting = False
        self.write_log("CONNECT")

    # Active mode as archive daemons do it: PORT only records the address,
    # and the data connection is made when the transfer command comes, so
    # that a peer that sends at once meets a STOR already waiting for it.
    def _make_eport(self, ip, port):
        if not self.permit_privileged_ports and port < 1024:
            self.respond_w_warning('501 PORT against the privileged port "%s" refused.' % port)
            return
        self._pending_port = (ip, port)
        self.respond("200 PORT command successful.")

    def _connect_pending_port(self):
        ip, port = self._pending_port
        self._pending_port = None
        self._connecting = True
        FTPHandler._make_eport(self, ip, port)

    def write_log(self, text):
        with _log_lock:
            with open(self.settings.log, "a") as log:
                log.write(text + "\n")

    def is_cached(self, name):
        with _cache_lock:
            return self.settings.all_cached or name in self.settings.cached

    def pre_process_command(self, line, cmd, arg):
        if cmd == "PASS":
            self.write_log("PASS ****")
            # A log-in that takes its time, as a loaded archive's does.
            if self.settings.login_delay > 0:
                time.sleep(self.settings.login_delay)
        else:
            self.write_log(line)
        if cmd in self.settings.refuse and self.authenticated:
            self.respond("502 Command not implemented.")
            return
        if cmd == "STOR" and self.settings.never_end_stor and self.authenticated:
            self._never_end_store(arg)
            return
        if cmd in ("RETR", "STOR", "LIST", "NLST"):
            self._transfer_cmd = cmd
        if cmd in ("RETR", "STOR", "STOU", "APPE", "LIST", "NLST", "MLSD") \
                and self._pending_port and self.authenticated:
            self._connect_pending_port()
        elif cmd in ("PASV", "EPSV"):
            self._pending_port = None
        if cmd == "PASV" and self.settings.refuse_pasv:
            self.respond("502 Passive mode refused.")
            return
        return FTPHandler.pre_process_command(self, line, cmd, arg)

    def respond(self, resp, logfun=None):
        if self._connecting and resp.startswith("200 Active data connection"):
            self._connecting = False  # the transfer command answers for it
            return
        if self._connecting and resp.startswith("425"):
            self._connecting = False
        broke = False
        if resp.startswith("226") and self._transfer_cmd in ("RETR", "STOR"):
            broke = self._hold_completion()
        code = self.settings.fail_completion or (426 if broke else 0)
        if code and resp.startswith("226") and self._transfer_cmd in ("RETR", "STOR"):
            resp = "%d Transfer failed on the archive side." % code
        if logfun is None:
            return FTPHandler.respond(self, resp)
        return FTPHandler.respond(self, resp, logfun)

    def _never_end_store(self, name):
        """A STOR as pyftpdlib answers it when the data connection it opened
        at PORT was closed by its peer before the STOR came: the file is
        made, 150 answers, and nothing more ever comes on either connection."""
        self._pending_port = None
        try:
            open(self.fs.ftp2fs(name), "wb").close()
        except OSError as e:
            self.respond("550 %s." % e.strerror)
            return
        self.respond("150 File status okay. About to open data connection.")

    def _hold_completion(self):
        """A transfer's final reply waits while the hold file exists, so
        that a test finds the transfer in progress for as long as it needs;
        True when the failure file ended the wait: the transfer then fails."""
        hold = self.settings.hold_completion
        while hold and os.path.exists(hold):
            if take_failure(self.settings.fail_file):
                return True
            time.sleep(0.02)
        return False

    def ftp_STAGE(self, arg):
        words = arg.split(" ")
        name = words[0]
        wait = None
        if len(words) > 2 or not name:
            self.respond("501 Syntax: STAGE <SP> file-name [<SP> seconds].")
            return
        if len(words) == 2:
            if not words[1].isdigit():
                self.respond("501 The wait must be a number of seconds.")
                return
            wait = int(words[1])
        path = self.fs.ftp2fs(name)
        if not self.fs.isfile(path):
            self.respond("550 %s: no such file." % name)
            return
        delay = self.settings.stage_delay
        if wait is not None and delay > wait:
            time.sleep(wait)
            self.respond("451 %s not staged within %d seconds." % (name, wait))
            return
        time.sleep(delay)
        with _cache_lock:
            self.settings.cached.add(os.path.basename(path))
        self.respond("250 %s staged." % name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-file", required=True,
                        help="file whose first line is the password")
    parser.add_argument("--log", required=True)
    parser.add_argument("--fail-completion", type=int, default=0,
                        help="end every RETR and STOR with this code (426, 451)")
    parser.add_argument("--refuse-pasv", action="store_true")
    parser.add_argument("--stage-delay", type=float, default=0.0)
    parser.add_argument("--login-delay", type=float, default=0.0,
                        help="seconds each PASS waits before it is answered")
    parser.add_argument("--cached", action="append", default=[],
                        help="a file name listed as in the disk cache")
    parser.add_argument("--all-cached", action="store_true")
    parser.add_argument("--hold-completion", default="",
                        help="while this file exists, RETR and STOR hold back their final reply")
    parser.add_argument("--pause-retr", default="",
                        help="BYTES[:COUNT]: the first COUNT retrievals (all without"
                             " it) send BYTES, log PAUSED RETR name and stall until"
                             " the release file exists")
    parser.add_argument("--release-file", default="")
    parser.add_argument("--fail-file", default="",
                        help="once this file exists, the next stalled retrieval or held"
                             " final reply ends its transfer failed (426), and the file goes")
    parser.add_argument("--never-end-stor", action="store_true",
                        help="STOR makes an empty file, answers 150 and never ends")
    parser.add_argument("--silent-greetings", type=int, default=0,
                        help="the first N connections are accepted and never greeted")
    parser.add_argument("--lines-end-at-date", action="store_true",
                        help="LIST lines end at the date, naming no file")
    parser.add_argument("--refuse", action="append", default=[], metavar="COMMAND",
                        help="a command answered 502, as by an archive that does not"
                             " know it (MLST, SIZE, MDTM, LIST)")
    settings = parser.parse_args()
    settings.cached = set(settings.cached)
    settings.refuse = set(c.upper() for c in settings.refuse)
    settings.pause_retr_after, settings.pause_retr_count = -1, -1
    if settings.pause_retr:
        words = settings.pause_retr.split(":")
        settings.pause_retr_after = int(words[0])
        settings.pause_retr_count = int(words[1]) if len(words) > 1 else -1
        ArchiveHandler.use_sendfile = False  # the stall needs the reads
    with open(settings.password_file) as f:
        password = f.readline().rstrip("\n")

    authorizer = DummyAuthorizer()
    authorizer.add_user(settings.user, password, settings.root, perm="elradfmwMT")
    ArchiveHandler.authorizer = authorizer
    ArchiveHandler.settings = settings
    ArchiveHandler.banner = "archive emulator ready."
    ArchiveHandler.auth_failed_timeout = 0  # tests try wrong passwords on purpose
    server = ThreadedFTPServer((settings.host, settings.port), ArchiveHandler)
    print("ready %d" % settings.port, flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
