"""The machine-wide fixed-port locks (helpers.fixed_ports) between processes: a bind of a
fixed port waits while another process of the same worker slot holds one, binds of the
shared broadcast address wait across slots, everything else goes on."""

import os
import select
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent

# A process of the lock: `slot` ("-" for a process that never started), then the binds
# ("host:port") it claims; "held" once they are held. A line on its standard input lets go
# (release(), or the end of a held() block with "pinned"), a second one ends it.
CHILD = textwrap.dedent("""
    import sys
    sys.path.insert(0, sys.argv[1])
    from helpers import fixed_ports
    slot, pinned, binds = sys.argv[2], sys.argv[3] == "pinned", sys.argv[4:]
    if slot != "-":
        fixed_ports.start(slot)

    def claim():
        for bind in binds:
            host, port = bind.rsplit(":", 1)
            fixed_ports.claim(host, int(port))
        print("held", flush=True)
        sys.stdin.readline()

    if pinned:
        with fixed_ports.held():
            claim()
            fixed_ports.release()          # the end of a test inside the block
            print("released", flush=True)
            sys.stdin.readline()
    else:
        claim()
        fixed_ports.release()
        print("released", flush=True)
        sys.stdin.readline()
""")


class Child:
    def __init__(self, tmp_path, slot, *binds, pinned=False):
        # TMPDIR: the lock files of this test, apart from those of real test runs.
        env = dict(os.environ, TMPDIR=str(tmp_path))
        self.proc = subprocess.Popen(
            [sys.executable, "-c", CHILD, str(TESTS), slot, "pinned" if pinned else "-", *binds],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
        self.out = b""

    def said(self, word, timeout):
        """Whether the child printed the line `word` within `timeout` seconds."""
        end = time.monotonic() + timeout
        while b"\n" not in self.out:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                return False
            chunk = os.read(self.proc.stdout.fileno(), 256)
            assert chunk, f"the child ended before saying {word!r}"
            self.out += chunk
        line, self.out = self.out.split(b"\n", 1)
        assert line.decode().strip() == word
        return True

    def next(self):
        self.proc.stdin.write(b"\n")

    def close(self):
        self.proc.kill()
        self.proc.wait(10)
        self.proc.stdin.close()
        self.proc.stdout.close()


@pytest.fixture
def children(tmp_path):
    made = []

    def make(*args, **kwargs):
        child = Child(tmp_path, *args, **kwargs)
        made.append(child)
        return child
    yield make
    for child in made:
        child.close()


BLOCKED, FREE = True, False


@pytest.mark.parametrize("first, second, waits", [
    # one slot: any fixed port of the slot (the families' addresses derive from it)
    (("gw1", "127.0.101.1:5010"), ("gw1", "127.0.101.1:5010"), BLOCKED),
    (("gw1", "127.41.0.1:2000"), ("gw1", "127.25.1.2:10001"), BLOCKED),
    (("gw1", "127.41.0.1:2000", "127.41.0.2:1999"), ("gw1", "127.0.0.31:80"), BLOCKED),
    # another slot's addresses never meet this one's
    (("gw1", "127.0.101.1:5010"), ("gw2", "127.0.102.1:5010"), FREE),
    # the broadcast address and all interfaces are every slot's
    (("gw1", "127.255.255.255:58553"), ("gw2", "127.255.255.255:5010"), BLOCKED),
    (("gw1", "0.0.0.0:2000"), ("gw2", ":30718"), BLOCKED),
    (("gw1", "127.255.255.255:58553"), ("gw2", "127.0.0.4:58554"), FREE),
    # ports picked by the system, and processes that never started, take nothing
    (("gw1", "127.0.101.1:5010"), ("gw1", "127.0.101.1:0", "127.0.101.1:40123"), FREE),
    (("gw1", "127.0.101.1:5010"), ("-", "127.0.101.1:5010"), FREE),
])
def test_a_claim_waits_for_the_holder_it_would_meet(children, first, second, waits):
    holder = children(*first)
    assert holder.said("held", 10)
    other = children(*second)
    if waits:
        assert not other.said("held", 0.5)
        holder.next()
        assert holder.said("released", 10)
    assert other.said("held", 10)


def test_a_held_block_keeps_the_locks_over_the_end_of_a_test(children):
    holder = children("gw1", "127.0.101.2:5010", pinned=True)
    assert holder.said("held", 10)
    holder.next()
    assert holder.said("released", 10)       # release() inside the block
    other = children("gw1", "127.0.101.1:5010")
    assert not other.said("held", 0.5)
    holder.next()                            # the block ends
    assert other.said("held", 10)


def test_a_holder_that_dies_lets_go(children):
    holder = children("gw1", "127.0.101.1:5010")
    assert holder.said("held", 10)
    other = children("gw1", "127.0.101.1:5010")
    assert not other.said("held", 0.5)
    holder.proc.kill()
    assert other.said("held", 10)
