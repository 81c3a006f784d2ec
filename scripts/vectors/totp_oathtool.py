#!/usr/bin/python3
"""Writes one-time-code cases computed by oathtool (OATH Toolkit), an implementation
independent of ours, to tests/data/totp-oathtool.txt.

Each line: algorithm digits period unix-seconds base32-seed code
Run from the repository root: /usr/bin/python3 scripts/vectors/totp_oathtool.py
"""

import base64
import pathlib
import random
import subprocess

OUTPUT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "totp-oathtool.txt"

rng = random.Random(6238)
algorithms = ["sha1", "sha256", "sha512"]
digit_choices = [6, 7, 8]  # the lengths oathtool supports
periods = [30, 30, 60, 15, 1, 90, 300]
secret_lengths = [10, 16, 20, 32, 64, 7, 13]
times = [0, 1, 29, 30, 59, 1111111109, 1234567890, 2000000000, 4102444800, 20000000000]
times += [rng.randrange(0, 2**33) for _ in range(10)]

lines = ["# algorithm digits period unix-seconds base32-seed code (from oathtool --totp)"]
case = 0
for algorithm in algorithms:
    for index, moment in enumerate(times):
        secret = bytes(rng.randrange(256) for _ in range(secret_lengths[(case + index) % len(secret_lengths)]))
        seed = base64.b32encode(secret).decode("ascii").rstrip("=")
        digits = digit_choices[case % len(digit_choices)]
        period = periods[(case * 3 + index) % len(periods)]
        code = subprocess.run(
            ["/usr/bin/oathtool", f"--totp={algorithm}", "--base32", "-d", str(digits), "-s", str(period),
             "-N", f"@{moment}", seed],
            check=True, capture_output=True, text=True).stdout.strip()
        lines.append(f"{algorithm} {digits} {period} {moment} {seed} {code}")
        case += 1

OUTPUT.write_text("\n".join(lines) + "\n", encoding="ascii")
print(f"wrote {len(lines) - 1} cases to {OUTPUT}")
