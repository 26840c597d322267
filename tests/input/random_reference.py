#!/usr/bin/env python3
"""Checks seedRandom/randomUnit against Python's own Mersenne Twister.

The state words come from the seeding rule (the seed truncated toward zero to 64 bits, its
low 32 bits, then x * 1664525 + 1013904223 mod 2^32) and are loaded into Python's `random`
with the read index at 624, so Python's generator regenerates them exactly as the game's
must. Usage: random_reference.py PATH_TO_random_values
"""

import math
import random
import subprocess
import sys

STATE_WORDS = 624
WORD = 0xFFFFFFFF
INT64_LIMIT = 2**63
COUNT = 1500  # more than two regenerations of the state

# "unseeded" must behave as seed 0; a seed beyond 64 bits (or NaN) gives 2^63's low word, 0.
SEEDS = ["unseeded", "0", "12345.9", "12345.0", "-12345.7", "-1e-300", "4294967296.5",
         "9.0e18", "-9.2e18", "1e300", "-1e300", "nan", "3735928559"]


def low_word(seed):
    if math.isnan(seed) or not -INT64_LIMIT < seed < INT64_LIMIT:
        return -INT64_LIMIT & WORD
    return math.trunc(seed) & WORD


def reference_values(seed_text):
    seed = 0.0 if seed_text == "unseeded" else float(seed_text)
    state = [low_word(seed)]
    for _ in range(1, STATE_WORDS):
        state.append((state[-1] * 1664525 + 1013904223) & WORD)
    generator = random.Random()
    generator.setstate((3, tuple(state) + (STATE_WORDS,), None))
    return [generator.getrandbits(32) for _ in range(COUNT)]


def main():
    output = subprocess.run([sys.argv[1], str(COUNT)] + SEEDS, check=True,
                            capture_output=True, text=True).stdout.splitlines()
    if len(output) != len(SEEDS):
        print(f"expected {len(SEEDS)} lines, got {len(output)}")
        return 1
    faults = 0
    produced = {}
    for seed_text, line in zip(SEEDS, output):
        values = [int(v) for v in line.split()]
        produced[seed_text] = values
        expected = reference_values(seed_text)
        if values != expected:
            first = next((i for i, (a, b) in enumerate(zip(values, expected)) if a != b),
                         min(len(values), len(expected)))
            print(f"seed {seed_text}: value {first} differs "
                  f"({values[first:first + 1]} against {expected[first:first + 1]})")
            faults += 1
    # The fraction of a seed is cut off: these sequences are one and the same.
    if produced["12345.9"] != produced["12345.0"] or produced["unseeded"] != produced["0"]:
        print("seeds that truncate alike give different sequences")
        faults += 1
    if produced["12345.0"] == produced["-12345.7"]:
        print("the sign of a seed is lost")
        faults += 1
    print(f"{len(SEEDS)} seeds, {COUNT} values each: {'ok' if faults == 0 else 'FAILED'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
