#!/usr/bin/env python3
"""Checks the update history Castorel.exe wrote during one wizard test.

  check_history.py <history.jsonl> <model> <image|-> <result>...

One record per result, in order. Each result is a number (0x.. allowed), several joined by '|'
when either may come, or 'any'. <image> is the image file as the test made it (a Linux path;
the program sees it on drive Z:), or '-' when the program had no image.
"""
import hashlib
import json
import os
import re
import sys


def fail(message):
    print(f"check_history: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) < 4:
        fail("usage: check_history.py <history.jsonl> <model> <image|-> <result>...")
    history, model, image, expected = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    records = []
    if os.path.exists(history):
        with open(history, encoding="utf-8") as lines:
            records = [json.loads(line) for line in lines if line.strip()]
    if len(records) != len(expected):
        fail(f"{len(records)} records, expected {len(expected)}: {records}")

    if image == "-":
        image_file, size, sha = "", 0, ""
    else:
        with open(image, "rb") as data:
            content = data.read()
        image_file = "Z:" + image.replace("/", "\\")
        size, sha = len(content), hashlib.sha256(content).hexdigest()

    for number, (record, want) in enumerate(zip(records, expected), 1):
        where = f"record {number}"
        checks = {
            "tool": "Castorel.exe",
            "model": model,
            "image_file": image_file,
            "image_size": size,
            "image_sha256": sha,
        }
        for field, value in checks.items():
            if record.get(field) != value:
                fail(f"{where}: {field} is {record.get(field)!r}, expected {value!r}")
        if not re.fullmatch(r"\d+\.\d+\.\d+\.\d+", record.get("tool_version", "")):
            fail(f"{where}: tool_version {record.get('tool_version')!r}")
        if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", record.get("time", "")):
            fail(f"{where}: time {record.get('time')!r}")
        if want != "any" and record.get("result") not in [int(v, 0) for v in want.split("|")]:
            fail(f"{where}: result {record.get('result')}, expected {want}")
        if not record.get("explanation"):
            fail(f"{where}: no explanation")
        if not record.get("duration_s", 0) > 0:
            fail(f"{where}: duration {record.get('duration_s')}")
        if record.get("result") == 0 and record.get("chip_id") is None:
            fail(f"{where}: a successful run without its chip ID")
        if not record.get("device", "").startswith("\\usb"):
            fail(f"{where}: device {record.get('device')!r}")
    print(f"check_history: {len(records)} record(s) as expected")


main()
