#!/usr/bin/python3
"""Runs a command on a pseudo-terminal of its own and types keys into it, for the tests of
interactive commands.

Usage: pty_session.py [--background] STEP... -- COMMAND [ARGUMENT...]
The command runs with the terminal as its standard input, output and error, and as its
controlling terminal. With --background this script plays the interactive shell: it leads
the terminal's session and starts the command as a background job (a process group of its
own, not the terminal's foreground one), as `COMMAND &` does. Steps, in order:
  wait:TEXT     read the terminal until TEXT appears (searched after the previous match)
  absent:TEXT   report @@PRESENT TEXT if the command has written TEXT so far
  send:KEYS     type KEYS (backslash escapes such as \\x1b[C are decoded)
  sleep:S       read the terminal for S seconds
  stopped       wait until the job is stopped (Ctrl-Z sent before): an expected stop
  foreground    move the job to the foreground and continue it, as the shell's `fg` does
  columns:N     make the terminal N columns wide (the job gets SIGWINCH)
  modes[:NAME]  report the terminal's modes now (NAME defaults to "during")
Prints, each on a line of its own:
  @@MODES before|NAME|after SETTINGS      the terminal's `stty -g`
  @@TIMEOUT TEXT                          a wait ran out (the command is then terminated)
  @@STOPPED SIGNAL                        the job was stopped unexpectedly (for instance by
                                          SIGTTOU); it is then killed
  @@EXIT CODE                             the command's exit code (negative: its signal)
  @@WIDEST N                              the longest stretch of text between two line
                                          starts (CR, LF, or a redraw's CR ESC [ 2 K)
  @@OUTPUT TEXT                           everything the command wrote, as a Python literal
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time

WAIT_SECONDS = 30


def modes(terminal):
    return subprocess.run(["stty", "-g"], stdin=terminal, capture_output=True,
                          text=True).stdout.strip()


def give_terminal(terminal, group):
    # As shells do: SIGTTOU held back, so that the terminal can be given from the background.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTTOU})
    try:
        os.tcsetpgrp(terminal, group)
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTTOU})


def main():
    separator = sys.argv.index("--")
    steps, command = sys.argv[1:separator], sys.argv[separator + 1:]
    background = bool(steps) and steps[0] == "--background"
    if background:
        steps = steps[1:]
    master, slave = pty.openpty()
    print("@@MODES before", modes(slave), flush=True)

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    if background:
        # This process becomes the shell: the leader of the terminal's session, in its
        # foreground; the job gets a process group of its own.
        shell = os.fork()
        if shell:
            _, status = os.waitpid(shell, 0)
            return os.waitstatus_to_exitcode(status)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                                 process_group=0, close_fds=True)
    else:
        child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                                 preexec_fn=controlling_terminal, close_fds=True)
    output = b""
    searched_from = 0
    stopped = False
    expect_stop = False

    def read(timeout):
        nonlocal output, stopped
        ready, _, _ = select.select([master], [], [], timeout)
        if ready:
            try:
                output += os.read(master, 4096)
            except OSError:
                pass
        # A job stopped by the terminal (SIGTTOU, SIGTTIN) never ends by itself.
        if not stopped and child.returncode is None:
            try:
                state = os.waitid(os.P_PID, child.pid, os.WSTOPPED | os.WNOHANG | os.WNOWAIT)
            except ChildProcessError:  # it has ended: Linux answers so for an ended child
                state = None
            if state is not None and state.si_code == os.CLD_STOPPED:
                stopped = True
                if not expect_stop:
                    print("@@STOPPED", signal.Signals(state.si_status).name, flush=True)
                    child.kill()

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
        elif kind == "absent":
            read(0.1)
            if value.encode() in output:
                print("@@PRESENT", value, flush=True)
        elif kind == "send":
            os.write(master, value.encode().decode("unicode_escape").encode("latin-1"))
        elif kind == "sleep":
            deadline = time.monotonic() + float(value)
            while time.monotonic() < deadline:
                read(0.1)
        elif kind == "columns":
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, int(value), 0, 0))
        elif kind == "stopped":
            expect_stop = True
            deadline = time.monotonic() + WAIT_SECONDS
            while not stopped and time.monotonic() < deadline and child.poll() is None:
                read(0.1)
            expect_stop = False
            if stopped:
                # The shell takes its terminal back from the stopped job.
                give_terminal(slave, os.getpgrp())
            else:
                print("@@TIMEOUT stopped", flush=True)
                child.kill()
                child.wait(10)
                print("@@OUTPUT", repr(output), flush=True)
                return 1
        elif kind == "foreground":
            give_terminal(slave, child.pid)
            os.killpg(child.pid, signal.SIGCONT)
            stopped = False
        elif kind == "modes":
            print("@@MODES", value or "during", modes(slave), flush=True)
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
    text = output.decode("utf-8", "replace").replace("\x1b[2K", "")
    print("@@WIDEST", max(len(part) for part in re.split("[\r\n]", text)), flush=True)
    print("@@MODES after", modes(slave), flush=True)
    print("@@OUTPUT", repr(output), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
