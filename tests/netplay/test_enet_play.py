"""Two lockstep peers over the real ENet link on loopback: directly, through a lossy and slow
UDP relay, with the joiner killed, with hostile datagrams at the host's port, and with a
second joiner. Every address is 127.0.0.1; ports are found free by binding port 0."""

import contextlib
import os
import random
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

from udp_relay import Relay

DELAY_RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "delay_relay.py")

PEER = os.environ["NETPLAY_PEER"]
LINE = re.compile(r"frames (\d+) stalled (\d+) longest_stall_ms ([\d.]+) input_delay (\d+) "
                  r"let_pass (\d+) rejected (\d+) period_ms ([\d.]+) inputs ([0-9a-f]{16}) "
                  r"digest ([0-9a-f]{16})$")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def eventually(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.02)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}")


class Peer:
    """One netplay_peer process; its standard error is collected line by line."""

    def __init__(self, role, port, frames, seed=7, *extra, program=None):
        env = dict(os.environ)
        if program is not None:
            env["NETPLAY_PEER_PROGRAM"] = str(program)
        self.proc = subprocess.Popen([PEER, role, str(port), str(frames), str(seed), *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     env=env)
        self.errors = []
        self.reader = threading.Thread(target=self._read_errors, daemon=True)
        self.reader.start()

    def _read_errors(self):
        for line in self.proc.stderr:
            self.errors.append(line.rstrip("\n"))

    def said(self, text):
        return any(text in line for line in self.errors)

    def wait_for(self, text, timeout=20):
        eventually(lambda: self.said(text) or self.proc.poll() is not None, timeout, text)
        if not self.said(text):
            self.reader.join(2)
        assert self.said(text), f"{text!r} not said; stderr: {self.errors}"

    def finish(self, timeout):
        self.proc.wait(timeout=timeout)  # its one line of output fits in the pipe
        self.reader.join(5)
        return self.proc.returncode, self.proc.stdout.read().strip(), list(self.errors)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(5)
        self.proc.stdout.close()
        self.proc.stderr.close()


def parse(out):
    match = LINE.match(out)
    assert match, f"not a result line: {out!r}"
    frames, stalled, longest, delay, let_pass, rejected, period, inputs, digest = match.groups()
    return {"frames": int(frames), "stalled": int(stalled), "longest_ms": float(longest),
            "delay": int(delay), "let_pass": int(let_pass), "rejected": int(rejected),
            "period_ms": float(period), "inputs": inputs, "digest": digest}


PROTOCOL_VERSION = 5


def inputs_packet(first_frame, ack_frame):
    """A well-formed inputs packet of four frames without keys and a clock that steps by 1, as a
    forger would make one."""
    frames = bytes([0x04, 0x02]) + bytes([0x0C]) * 3
    return (b"TN" + bytes([PROTOCOL_VERSION, 6]) +
            struct.pack("<iiBi", ack_frame, first_frame, 4, 0) + frames)


def enet_connect(connect_id):
    """A bare ENet CONNECT, as a stranger sends one and never answers the host's reply: the
    header of a peer not yet known, then the command (acknowledged, channel 0xFF, sequence 1)
    asking for two channels."""
    header = struct.pack(">H", 0x0FFF)
    command = struct.pack(">BBHHBBIIIIIIIIII", 0x82, 0xFF, 1, 0, 0, 0, 1400, 32768, 2, 0, 0,
                          5000, 2, 2, connect_id, 0)
    return header + command


def enet_disconnect(captured):
    """An ENet DISCONNECT in the name of the sender of `captured` (its peer and session bits),
    which a stranger on the path can forge: ENet has no authentication."""
    peer_and_session = struct.unpack(">H", captured[:2])[0] & 0x3FFF
    return struct.pack(">HBBHI", peer_and_session, 0x04, 0xFF, 0, 0)


def flipped(data, noise):
    """A captured datagram with a few bits flipped."""
    data = bytearray(data)
    for _ in range(noise.randrange(1, 4)):
        data[noise.randrange(len(data))] ^= 1 << noise.randrange(8)
    return bytes(data)


def garbled_enet(noise):
    """A datagram with an ENet header for a random peer and session and random commands."""
    return (struct.pack(">H", noise.randrange(1 << 16)) + bytes([noise.randrange(1, 13) |
            noise.choice([0, 0x80, 0x40])]) + noise.randbytes(noise.randrange(0, 60)))


class EnetPlayTests(unittest.TestCase):
    def setUp(self):
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.kill()

    def start_pair(self, frames, joiner_port=None, seed=7):
        port = free_port()
        host = Peer("host", port, frames, seed)
        self.peers.append(host)
        host.wait_for("listening on")
        joiner = Peer("join", joiner_port(port) if joiner_port else port, frames, seed)
        self.peers.append(joiner)
        return port, host, joiner

    def both_finish(self, host, joiner, frames):
        timeout = frames / 60 + 60
        host_rc, host_out, host_err = host.finish(timeout)
        joiner_rc, joiner_out, joiner_err = joiner.finish(timeout)
        self.assertEqual((host_rc, joiner_rc), (0, 0), (host_err, joiner_err))
        results = parse(host_out), parse(joiner_out)
        print(f"\n  host {host_out}\n  joiner {joiner_out}")
        for result in results:
            self.assertEqual(result["frames"], frames)
        self.assertEqual(results[0]["inputs"], results[1]["inputs"])
        self.assertEqual(results[0]["digest"], results[1]["digest"])
        return results

    @contextlib.contextmanager
    def pair_through_relay(self, frames, loss, delay_s, jitter_s, seed):
        """A host and a joiner that reaches it through a relay in this process, which is
        closed when the block ends: yields the host, the joiner and the relay."""
        relays = []

        def relay_port(host_port):
            relays.append(Relay(host_port, loss, delay_s, jitter_s, seed=seed))
            return relays[0].port
        try:
            _, host, joiner = self.start_pair(frames, relay_port)
            yield host, joiner, relays[0]
        finally:
            for relay in relays:
                relay.close()

    def through_relay(self, frames, loss):
        with self.pair_through_relay(frames, loss, 0.030, 0.010, 20240518) as (host, joiner, _):
            return self.both_finish(host, joiner, frames)

    # On an idle machine a loopback game stalls at no frame with 2 frames of delay. The tests
    # run beside many others, and a peer held up there for a few frames, or pings held up at
    # the start (3 frames of delay then), is the machine's doing, not the link's; a link that
    # waited for a resend would stall for much longer.
    LOOPBACK_MOST_STALLED = 6
    LOSSY_LONGEST_STALL_MS = 250.0

    def test_loopback_plays_3600_equal_frames_stalling_at_most_a_few(self):
        _, host, joiner = self.start_pair(3600)
        for result in self.both_finish(host, joiner, 3600):
            self.assertLessEqual(result["stalled"], self.LOOPBACK_MOST_STALLED)
            self.assertIn(result["delay"], (2, 3))

    def test_ten_percent_loss_and_30_ms_delay_stall_at_most_one_frame_in_a_hundred(self):
        for result in self.through_relay(3600, 0.10):
            self.assertLessEqual(result["stalled"], 36)
            self.assertLessEqual(result["longest_ms"], self.LOSSY_LONGEST_STALL_MS)
            self.assertIn(result["delay"], (3, 4))

    def test_100_ms_each_way_with_jitter_and_loss_keeps_the_pace(self):
        """Through the delaying relay (a process of its own): 100 ms +- 30 each way and 5%
        lost. A sender that waited for acknowledgements would play at about half speed."""
        relays = []

        def relay_port(host_port):
            relay = subprocess.Popen([sys.executable, DELAY_RELAY, str(host_port), "100",
                                      "--jitter", "30", "--loss", "0.05"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            relays.append(relay)
            return int(re.match(r"relay on (\d+)", relay.stdout.readline()).group(1))
        try:
            _, host, joiner = self.start_pair(900, relay_port)
            results = self.both_finish(host, joiner, 900)
        finally:
            for relay in relays:
                relay.stdin.close()
                relay.wait(10)
                relay.stdout.close()
        for result in results:
            # The highest round trip of the pings, up to 260 ms, asks for 8 or 9 frames (one
            # of them for the sides' frame phases); a busy machine may hold a ping up.
            self.assertIn(result["delay"], (8, 9, 10))
            # Within 1% of 16.67 ms on a quiet machine; a busy one falls behind now and then.
            self.assertLess(result["period_ms"], 1000 / 60 * 1.05)
            self.assertLessEqual(result["stalled"], 45)

    def test_a_quarter_lost_does_not_part_the_peers(self):
        self.through_relay(600, 0.25)

    def joined_within(self, port):
        """Starts a joiner and gives the seconds until it plays."""
        started = time.monotonic()
        joiner = Peer("join", port, 300)
        self.peers.append(joiner)
        joiner.wait_for("playing", timeout=30)
        return joiner, time.monotonic() - started

    # A real joiner gets in within 2 s; on a loaded machine allow for twice that, which still
    # tells a place kept for 2 s (or the 10 s of a failed attempt) from one found at once.
    JOIN_WITHIN_S = 4.0

    def test_silent_connections_and_unanswered_connects_keep_no_joiner_out(self):
        for stranger in ("a silent ENet client", "unanswered CONNECTs"):
            with self.subTest(stranger):
                port = free_port()
                host = Peer("host", port, 300)
                self.peers.append(host)
                host.wait_for("listening on")
                sockets = []
                if stranger == "a silent ENet client":
                    silent = Peer("silent", port, 60)
                    self.peers.append(silent)
                    silent.wait_for("connected")
                else:
                    for connect_id in range(2):
                        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        sock.sendto(enet_connect(connect_id + 1), ("127.0.0.1", port))
                        sockets.append(sock)
                    time.sleep(0.1)  # the host has taken both before the joiner comes
                joiner, seconds = self.joined_within(port)
                print(f"\n  past {stranger}, the joiner played after {seconds:.2f} s")
                self.assertLessEqual(seconds, self.JOIN_WITHIN_S)
                self.both_finish(host, joiner, 300)
                for sock in sockets:
                    sock.close()

    def test_a_joiner_gets_in_right_after_a_flood_of_2000_hostile_datagrams(self):
        """Random bytes, garbled ENet headers, CONNECTs from many ports and captured datagrams
        of a game with bits flipped, sent from many ports."""
        with self.pair_through_relay(120, 0, 0.002, 0, 3) as (first_host, first_joiner, relay):
            self.both_finish(first_host, first_joiner, 120)
            captured = list(relay.captured)
        self.assertGreater(len(captured), 50)
        port = free_port()
        host = Peer("host", port, 300)
        self.peers.append(host)
        host.wait_for("listening on")
        noise = random.Random(9)
        sockets = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(100)]
        try:
            for sent in range(2000):
                kind = sent % 4
                if kind == 0:
                    data = noise.randbytes(noise.randrange(0, 600))
                elif kind == 1:
                    data = garbled_enet(noise)
                elif kind == 2:
                    data = enet_connect(noise.randrange(1, 1 << 32))
                else:
                    data = flipped(noise.choice(captured), noise)
                noise.choice(sockets).sendto(data, ("127.0.0.1", port))
        finally:
            for sock in sockets:
                sock.close()
        self.assertIsNone(host.proc.poll(), "the host survives the flood")
        joiner, seconds = self.joined_within(port)
        print(f"\n  after the flood, the joiner played after {seconds:.2f} s")
        self.assertLessEqual(seconds, self.JOIN_WITHIN_S)
        self.both_finish(host, joiner, 300)

    def test_a_forged_disconnect_ends_the_host_saying_the_connection_was_closed(self):
        with self.pair_through_relay(3600, 0, 0.002, 0, 4) as (host, joiner, relay):
            host.wait_for("playing")
            joiner.wait_for("playing")
            time.sleep(0.5)  # some frames of play
            forged = enet_disconnect(relay.captured[-1])
            for _ in range(8):
                relay.to_host(forged)
            sent = time.monotonic()
            rc, out, err = host.finish(30)
            self.assertLessEqual(time.monotonic() - sent, 2.0)
            self.assertEqual((rc, out), (2, ""))
            self.assertEqual(err[-1], "netplay_peer: the connection was closed")

    def test_a_killed_joiner_ends_the_host_with_status_2_within_6_s(self):
        _, host, joiner = self.start_pair(3600)
        joiner.wait_for("playing")
        host.wait_for("playing")
        time.sleep(0.5)  # some frames of play; the host's state is what is then polled
        self.assertIsNone(joiner.proc.poll())
        os.kill(joiner.proc.pid, signal.SIGKILL)
        killed = time.monotonic()
        rc, out, err = host.finish(30)
        self.assertLessEqual(time.monotonic() - killed, 6.0)
        self.assertEqual(rc, 2)
        self.assertEqual(out, "")
        self.assertEqual(err[-1], "netplay_peer: the other player's program has not been heard "
                                  "from for 5 seconds")

    def test_hostile_datagrams_neither_stop_the_host_nor_keep_a_joiner_out(self):
        port = free_port()
        host = Peer("host", port, 600)
        self.peers.append(host)
        host.wait_for("listening on")
        noise = random.Random(5)
        stop = threading.Event()
        sent = [0]

        def attack():
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                start = time.monotonic()
                while not stop.is_set() and sent[0] < 20000 and time.monotonic() - start < 2.0:
                    kind = sent[0] % 3
                    if kind == 0:
                        data = noise.randbytes(noise.randrange(0, 600))
                    elif kind == 1:
                        data = inputs_packet(noise.choice([0, 3, 1 << 20, 2**31 - 1]),
                                             noise.randrange(0, 100))
                    else:
                        data = bytes(noise.randrange(256) for _ in range(4)) + b"TN\x03\x06"
                    s.sendto(data, ("127.0.0.1", port))
                    sent[0] += 1
        before = threading.Thread(target=attack)
        before.start()
        before.join()
        self.assertIsNone(host.proc.poll(), "the host survives the flood")
        during = threading.Thread(target=attack)
        sent[0] = 0
        during.start()
        joiner = Peer("join", port, 600)
        self.peers.append(joiner)
        during.join()
        stop.set()
        print(f"\n  hostile datagrams: the last burst sent {sent[0]}")
        self.both_finish(host, joiner, 600)

    def test_a_spoilt_digest_ends_both_naming_its_frame(self):
        port = free_port()
        host = Peer("host", port, 900, 7, "120")
        self.peers.append(host)
        host.wait_for("listening on")
        joiner = Peer("join", port, 900)
        self.peers.append(joiner)
        for peer in (host, joiner):
            rc, out, err = peer.finish(30)
            self.assertEqual((rc, out), (2, ""))
            self.assertEqual(err[-1], "netplay_peer: the two games went apart at frame 120")

    def test_a_second_joiner_is_refused_while_the_first_plays_on(self):
        port, host, joiner = self.start_pair(900)
        joiner.wait_for("playing")
        # Unanswered CONNECTs take places, but not the one the refusal needs.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
            stranger.sendto(enet_connect(77), ("127.0.0.1", port))
        second = Peer("join", port, 900)
        self.peers.append(second)
        rc, out, err = second.finish(30)
        self.assertEqual((rc, out), (2, ""))
        self.assertEqual(err, ["netplay_peer: the host refused: a game is already on"])
        self.assertIsNone(host.proc.poll())
        self.both_finish(host, joiner, 900)

    def test_joiners_of_another_program_are_refused_and_the_host_waits_for_its_own(self):
        """Two in turn: each refused one holds one of the host's two places until it is given
        up (these leave without a word), and the joiner after them must still find one."""
        port = free_port()
        host = Peer("host", port, 300, program=2)
        self.peers.append(host)
        host.wait_for("listening on")
        for _ in range(2):
            other = Peer("join", port, 300, program=1)
            self.peers.append(other)
            rc, out, err = other.finish(30)
            self.assertEqual((rc, out, err),
                             (2, "", ["netplay_peer: the host runs the other program"]))
        self.assertIsNone(host.proc.poll())
        eventually(lambda: host.errors.count(
            "turned away a player who runs the other program") == 2, 20, "two refusals")
        self.assertFalse(host.said("playing"))
        joiner = Peer("join", port, 300, program=2)
        self.peers.append(joiner)
        self.both_finish(host, joiner, 300)


if __name__ == "__main__":
    unittest.main(verbosity=2)
