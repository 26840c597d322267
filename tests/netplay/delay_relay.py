"""A relay for measurements of network play over a slow link: a process of its own between a
joiner and the host on loopback that delays every datagram by DELAY ms +- JITTER (evenly
spread, so that datagrams may overtake each other as on a real path) and drops a share of
them, each way, drawn from one seeded generator. One thread, one selector and one heap of the
datagrams due, so that it keeps to its times within a fraction of a millisecond, which a
relay in the measuring process itself would not on a busy machine.

    delay_relay.py HOST_PORT DELAY_MS [--jitter MS] [--loss SHARE] [--seed N]

It binds a free port on 127.0.0.1, prints "relay on PORT", and relays until its standard
input closes or it is ended; then it prints how many datagrams it passed and dropped."""

import argparse
import heapq
import random
import selectors
import socket
import sys
import time


def relay(host_port, delay, jitter, loss, seed, ready):
    draw = random.Random(seed)
    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # the joiner's side
    front.bind(("127.0.0.1", 0))
    back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # the host's side
    back.bind(("127.0.0.1", 0))
    for sock in (front, back):
        sock.setblocking(False)
    host = ("127.0.0.1", host_port)
    selector = selectors.DefaultSelector()
    selector.register(front, selectors.EVENT_READ, True)
    selector.register(back, selectors.EVENT_READ, False)
    selector.register(sys.stdin, selectors.EVENT_READ, None)
    ready(front.getsockname()[1])
    joiner = None
    due = []  # (time, sequence, socket, data, address)
    sequence = passed = dropped = 0
    while True:
        now = time.monotonic()
        while due and due[0][0] <= now:
            _, _, sock, data, address = heapq.heappop(due)
            try:
                sock.sendto(data, address)
            except OSError:
                pass
        timeout = max(0.0, due[0][0] - now) if due else 0.5
        for key, _ in selector.select(timeout):
            if key.data is None:
                if not sys.stdin.readline():
                    print(f"passed {passed} dropped {dropped}", flush=True)
                    return
                continue
            from_joiner = key.data
            while True:
                try:
                    data, address = key.fileobj.recvfrom(65536)
                except (BlockingIOError, OSError):
                    break
                if from_joiner:
                    joiner = address
                target = (back, host) if from_joiner else (front, joiner)
                if target[1] is None or draw.random() < loss:
                    dropped += 1
                    continue
                at = time.monotonic() + delay + draw.uniform(-jitter, jitter)
                heapq.heappush(due, (at, sequence, target[0], data, target[1]))
                sequence += 1
                passed += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("host_port", type=int)
    parser.add_argument("delay_ms", type=float)
    parser.add_argument("--jitter", type=float, default=0.0, help="ms, each way")
    parser.add_argument("--loss", type=float, default=0.0, help="share of datagrams, each way")
    parser.add_argument("--seed", type=int, default=20240518)
    options = parser.parse_args()
    if options.jitter > options.delay_ms:
        parser.error("the jitter must not exceed the delay")
    relay(options.host_port, options.delay_ms / 1000, options.jitter / 1000, options.loss,
          options.seed, lambda port: print(f"relay on {port}", flush=True))


if __name__ == "__main__":
    main()
