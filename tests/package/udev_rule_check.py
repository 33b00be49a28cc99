#!/usr/bin/env python3
"""Evaluates a udev rules file against described devices, the way udev matches them, and checks
what the boot monitor's port and other devices get.

    udev_rule_check.py RULES_FILE

Only the keys the rule uses are understood; any other key fails the check, so a rule that grows
a key this evaluator cannot judge is noticed rather than passed.
"""
import fnmatch
import re
import sys

KEY = re.compile(r'\s*([A-Z_]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(?:,|$)')
MATCH_OWN = {"ACTION", "SUBSYSTEM", "KERNEL"}
MATCH_PARENT = {"SUBSYSTEMS", "ATTRS", "KERNELS"}


def parse(text):
    rules = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        keys, position = [], 0
        while position < len(line):
            found = KEY.match(line, position)
            if not found:
                raise SystemExit(f"line {number}: cannot read {line[position:]!r}")
            keys.append(found.groups())
            position = found.end()
        rules.append((number, keys))
    return rules


def pattern_matches(pattern, value):
    return value is not None and any(fnmatch.fnmatchcase(value, p) for p in pattern.split("|"))


def compare(op, pattern, value):
    hit = pattern_matches(pattern, value)
    return hit if op == "==" else not hit


def evaluate(rules, action, chain):
    """chain: the device first, then its parents; each {"subsystem", "kernel", "attrs"}.
    Returns the properties and tags the rules give the device."""
    env, tags = {}, set()
    labels = {value: i for i, (_, keys) in enumerate(rules) for key, _, _, value in keys if key == "LABEL"}
    index = 0
    while index < len(rules):
        number, keys = rules[index]
        index += 1
        own = [k for k in keys if k[0] in MATCH_OWN and k[2] in ("==", "!=")]
        parent = [k for k in keys if k[0] in MATCH_PARENT]
        unknown = [k for k in keys if k[0] not in MATCH_OWN | MATCH_PARENT | {"ENV", "TAG", "GOTO", "LABEL"}]
        if unknown:
            raise SystemExit(f"line {number}: key {unknown[0][0]} is not understood by this check")
        device = chain[0]
        own_values = {"ACTION": action, "SUBSYSTEM": device["subsystem"], "KERNEL": device["kernel"]}
        if not all(compare(op, value, own_values[key]) for key, _, op, value in own):
            continue
        # The parent keys of one rule must all match on one and the same device of the chain.
        if parent:
            def on(dev):
                values = {"SUBSYSTEMS": dev["subsystem"], "KERNELS": dev["kernel"]}
                return all(compare(op, value, dev["attrs"].get(attr) if key == "ATTRS" else values[key])
                           for key, attr, op, value in parent)
            if not any(on(dev) for dev in chain):
                continue
        for key, name, op, value in keys:
            if key == "ENV" and op in ("=", ":="):
                env[name] = value
            elif key == "TAG" and op == "+=":
                tags.add(value)
            elif key == "GOTO":
                if value not in labels:
                    raise SystemExit(f"line {number}: GOTO to a missing label {value}")
                index = labels[value]
    return env, tags


def usb_tty(vendor, product):
    usb_device = {"subsystem": "usb", "kernel": "1-1", "attrs": {"idVendor": vendor, "idProduct": product}}
    interface = {"subsystem": "usb", "kernel": "1-1:1.0", "attrs": {"bInterfaceClass": "02"}}
    tty = {"subsystem": "tty", "kernel": "ttyACM0", "attrs": {}}
    return [tty, interface, usb_device]


def main():
    rules = parse(open(sys.argv[1], encoding="utf-8").read())
    monitor = usb_tty("03eb", "6124")
    cases = [
        ("the boot monitor's port, plugged in", "add", monitor, {"ID_MM_DEVICE_IGNORE": "1"}, {"uaccess"}),
        ("the boot monitor's port, re-triggered", "change", monitor, {"ID_MM_DEVICE_IGNORE": "1"}, {"uaccess"}),
        ("the boot monitor's USB device", "add", monitor[2:], {"ID_MM_DEVICE_IGNORE": "1"}, set()),
        ("the boot monitor's port, removed", "remove", monitor, {}, set()),
        ("another Atmel device", "add", usb_tty("03eb", "6125"), {}, set()),
        ("another maker's device with the same product ID", "add", usb_tty("2341", "6124"), {}, set()),
        ("a modem", "add", usb_tty("12d1", "1506"), {}, set()),
        ("a serial port without USB", "add", [{"subsystem": "tty", "kernel": "ttyS0", "attrs": {}}], {}, set()),
    ]
    failed = 0
    for what, action, chain, want_env, want_tags in cases:
        env, tags = evaluate(rules, action, chain)
        if env != want_env or tags != want_tags:
            print(f"FAIL {what}: got {env} {sorted(tags)}, want {want_env} {sorted(want_tags)}")
            failed += 1
        else:
            print(f"ok   {what}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
