#!/usr/bin/python3
"""Runs a command on a pseudo-terminal of its own and types keys into it, for the tests of
interactive commands.

Usage: pty_session.py STEP... -- COMMAND [ARGUMENT...]
The command runs with the terminal as its standard input, output and error, and as its
controlling terminal. Steps, in order:
  wait:TEXT   read the terminal until TEXT appears (searched after the previous match)
  send:KEYS   type KEYS (backslash escapes such as \\x1b[C are decoded)
  modes       report the terminal's modes now
Prints, each on a line of its own:
  @@MODES before|during|after SETTINGS   the terminal's `stty -g`
  @@TIMEOUT TEXT                          a wait ran out (the command is then terminated)
  @@EXIT CODE                             the command's exit code (negative: its signal)
  @@OUTPUT TEXT                           everything the command wrote, as a Python literal
"""
import fcntl
import os
import pty
import select
import subprocess
import sys
import termios
import time

WAIT_SECONDS = 30


def modes(terminal):
    return subprocess.run(["stty", "-g"], stdin=terminal, capture_output=True,
                          text=True).stdout.strip()


def main():
    separator = sys.argv.index("--")
    steps, command = sys.argv[1:separator], sys.argv[separator + 1:]
    master, slave = pty.openpty()
    print("@@MODES before", modes(slave), flush=True)

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                             preexec_fn=controlling_terminal, close_fds=True)
    output = b""
    searched_from = 0

    def read(timeout):
        nonlocal output
        ready, _, _ = select.select([master], [], [], timeout)
        if ready:
            try:
                output += os.read(master, 4096)
            except OSError:
                pass

    for step in steps:
        kind, _, value = step.partition(":")
        if kind == "wait":
            wanted = value.encode()
            deadline = time.monotonic() + WAIT_SECONDS
            while output.find(wanted, searched_from) < 0:
                if time.monotonic() > deadline or child.poll() is not None:
                    print("@@TIMEOUT", value, flush=True)
                    child.terminate()
                    child.wait(10)
                    print("@@OUTPUT", repr(output), flush=True)
                    return 1
                read(0.1)
            searched_from = output.find(wanted, searched_from) + len(wanted)
        elif kind == "send":
            os.write(master, value.encode().decode("unicode_escape").encode("latin-1"))
        elif kind == "modes":
            print("@@MODES during", modes(slave), flush=True)
        else:
            print("unknown step", step, file=sys.stderr, flush=True)
            child.terminate()
            return 2

    deadline = time.monotonic() + WAIT_SECONDS
    while child.poll() is None and time.monotonic() < deadline:
        read(0.1)
    if child.poll() is None:
        print("@@TIMEOUT exit", flush=True)
        child.terminate()
    code = child.wait(10)
    read(0.2)
    print("@@EXIT", code, flush=True)
    print("@@MODES after", modes(slave), flush=True)
    print("@@OUTPUT", repr(output), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
