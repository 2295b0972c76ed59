#!/usr/bin/env python3
"""Runs a command on a terminal of its own, as a user starts a program from a
terminal window: a new pseudo-terminal is its stdin, stdout and stderr and
the controlling terminal of its session, the command in the foreground.

    terminal_run.py PID-FILE MODES-FILE COMMAND [ARGS...]

What the command writes is copied to our stdout. Its process id is written to
PID-FILE as soon as it runs; the terminal's settings (`stty -g`) before it
starts and after it has ended go to MODES-FILE, one line each. Exits with the
command's exit code, or 128 + the signal that ended it.
"""
import fcntl
import os
import select
import signal
import subprocess
import sys
import termios


def modes(fd):
    return subprocess.run(["stty", "-g"], stdin=fd, capture_output=True, text=True, check=True).stdout.strip()


def copy(master, out):
    try:
        data = os.read(master, 65536)
    except OSError:
        return False
    out.write(data)
    out.flush()
    return bool(data)


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: terminal_run.py PID-FILE MODES-FILE COMMAND [ARGS...]")
    pid_file, modes_file, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    master, slave = os.openpty()
    before = modes(slave)
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.close(master)
            os.close(slave)
            # What a shell's foreground program starts with, whatever our
            # own caller ignored (a background job ignores Ctrl+C).
            for s in (signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE, signal.SIGXFSZ, signal.SIGTERM, signal.SIGHUP):
                signal.signal(s, signal.SIG_DFL)
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    with open(pid_file + ".new", "w") as f:
        f.write(f"{pid}\n")
    os.rename(pid_file + ".new", pid_file)

    # The slave stays open here too, so that the terminal outlives the
    # command and its settings can be read after it.
    out = sys.stdout.buffer
    status = None
    while status is None:
        if select.select([master], [], [], 0.1)[0]:
            copy(master, out)
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == 0:
            status = None
    while select.select([master], [], [], 0)[0] and copy(master, out):
        pass
    after = modes(slave)
    with open(modes_file, "w") as f:
        f.write(f"{before}\n{after}\n")
    code = os.waitstatus_to_exitcode(status)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
