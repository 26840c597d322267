"""A UDP relay for tests of network play: it stands between a joiner and the host, dropping
and delaying datagrams each way, drawn from one seeded generator."""

import heapq
import random
import socket
import threading
import time


class Relay:
    """A UDP relay between a joiner and the host: each datagram is dropped with `loss` or sent
    on after delay +- jitter seconds, drawn from one seeded generator."""

    def __init__(self, host_port, loss, delay, jitter, seed):
        self.host_address = ("127.0.0.1", host_port)
        self.loss, self.delay, self.jitter = loss, delay, jitter
        self.random = random.Random(seed)
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(("127.0.0.1", 0))
        self.back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.back.bind(("127.0.0.1", 0))
        self.port = self.front.getsockname()[1]
        self.joiner = None
        self.captured = []  # the joiner's first datagrams, as a stranger on the path sees them
        self.queue = []  # (due, sequence, socket, data, address)
        self.sequence = 0
        self.lock = threading.Condition()
        self.running = True
        self.threads = [threading.Thread(target=self._listen, args=(self.front, True), daemon=True),
                        threading.Thread(target=self._listen, args=(self.back, False), daemon=True),
                        threading.Thread(target=self._send, daemon=True)]
        for thread in self.threads:
            thread.start()

    def _listen(self, sock, from_joiner):
        sock.settimeout(0.1)
        while self.running:
            try:
                data, address = sock.recvfrom(65536)
            except (socket.timeout, OSError):
                continue
            with self.lock:
                if from_joiner:
                    self.joiner = address
                    if len(self.captured) < 1000:
                        self.captured.append(data)
                target = (self.back, self.host_address) if from_joiner else (self.front, self.joiner)
                if self.random.random() < self.loss or target[1] is None:
                    continue
                due = time.monotonic() + self.delay + self.random.uniform(-self.jitter, self.jitter)
                heapq.heappush(self.queue, (due, self.sequence, target[0], data, target[1]))
                self.sequence += 1
                self.lock.notify()

    def _send(self):
        with self.lock:
            while self.running:
                now = time.monotonic()
                if self.queue and self.queue[0][0] <= now:
                    _, _, sock, data, address = heapq.heappop(self.queue)
                    sock.sendto(data, address)
                    continue
                self.lock.wait(0.05 if not self.queue else self.queue[0][0] - now)

    def to_host(self, data):
        """Sends a datagram to the host from the joiner's address as the host sees it."""
        self.back.sendto(data, self.host_address)

    def close(self):
        self.running = False
        with self.lock:
            self.lock.notify()
        for thread in self.threads:
            thread.join(2)
        self.front.close()
        self.back.close()
