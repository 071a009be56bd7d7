#!/usr/bin/python3
"""A clipboard helper that stops answering, put beside a copy of the program
as its tarnvox-x11-helper. TARNVOX_FAKE_HELPER names where it stops:

  silent-before-ready  reads the framed text, then never answers
  silent-after-go      answers "ready", reads "go", then never answers
  stays-after-answer   answers "ready", reads "go", answers "1" (the
                       selections taken), then never exits

Once it waits, it writes its process id to TARNVOX_FAKE_HELPER_LOG, so that
a test knows the program is held in the hand-over and can see whether the
program ended and reaped it. It takes no selection and ends only when killed.
"""
import os
import signal


def read_exactly(count, received=b""):
    while len(received) < count:
        chunk = os.read(0, 4096)
        if not chunk:
            raise SystemExit(1)
        received += chunk
    return received[count:]


def main():
    behaviour = os.environ["TARNVOX_FAKE_HELPER"]
    received = b""
    while b"\n" not in received:
        chunk = os.read(0, 4096)
        if not chunk:
            raise SystemExit(1)
        received += chunk
    length, _, received = received.partition(b"\n")
    received = read_exactly(int(length), received)
    if behaviour in ("silent-after-go", "stays-after-answer"):
        os.write(1, b"ready\n")
        read_exactly(len(b"go\n"), received)
        if behaviour == "stays-after-answer":
            os.write(1, b"1\n")
    elif behaviour != "silent-before-ready":
        raise SystemExit("unknown behaviour %r" % behaviour)
    with open(os.environ["TARNVOX_FAKE_HELPER_LOG"], "w") as log:
        log.write("%d\n" % os.getpid())
    while True:
        signal.pause()


main()
