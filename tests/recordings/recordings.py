#!/usr/bin/env python3
"""Session recordings as test fixtures.

  recordings.py record --cli CASTOREL --sim CASTOREL_SIM --out DIR
      records every case of cases.json: the tool against the simulator, with --record; each
      recording is kept gzip-compressed as DIR/<case>.jsonl.gz
  recordings.py replay --cli CASTOREL --sim CASTOREL_SIM --applet APPLET [--case NAME]...
      replays every fixture through today's tool: the simulator must find the host's bytes as
      recorded, and the tool must give the recorded result
  recordings.py changed-client --cli CASTOREL --sim CASTOREL_SIM
      a tool that sends something else than the recording: the replay must report where
  recordings.py bossac --bossac BOSSAC --sim CASTOREL_SIM
      a session of bossac -i recorded through a relay that writes the same format, then replayed
      to bossac
  recordings.py options --cli CASTOREL --sim CASTOREL_SIM
      --record as the tool and the simulator take it: no file replaced, a folder for several
      devices, a recording from the device's side, and a recording cut short

The format is described in sim/RECORDING.md.
"""
import argparse
import errno
import gzip
import hashlib
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE / "fixtures"
IMAGE_SIZE = 16 * 1024


def image_bytes():
    return bytes((i * 7 + 3) & 0xFF for i in range(IMAGE_SIZE))


def altered_bytes():
    altered = bytearray(image_bytes())
    altered[16 * 256 + 5] ^= 0x40
    return bytes(altered)


def load_cases():
    return json.loads((HERE / "cases.json").read_text())["cases"]


class Sim:
    """castorel-sim in a folder of its own; the link path once it is ready."""

    def __init__(self, sim, folder, args, name="ttyACM-sim"):
        self.link = Path(folder) / name
        self.log = open(Path(folder) / (name + ".log"), "w+b")
        self.process = subprocess.Popen([sim, "--link", str(self.link)] + args, stdout=subprocess.PIPE,
                                        stderr=self.log)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        if not ready or not self.process.stdout.readline():
            self.stop()
            raise RuntimeError("castorel-sim did not start: " + self.stderr())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()

    def stderr(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read().decode(errors="replace")


def fill(words, values):
    return [values.get(word, word) for word in words]


def run(argv, cwd, limit=120):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    done = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, timeout=limit)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def tool_result(stdout):
    """The first device's result code in the tool's --json output."""
    try:
        return int(json.loads(stdout.splitlines()[-1])["devices"][0]["result"], 16)
    except (ValueError, KeyError, IndexError):
        return None


def read_header(path):
    with gzip.open(path, "rt") as text:
        return json.loads(text.readline())


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def prepare(folder):
    (folder / "image.bin").write_bytes(image_bytes())
    (folder / "altered.bin").write_bytes(altered_bytes())
    return {"{image}": str(folder / "image.bin"), "{altered}": str(folder / "altered.bin")}


def record(args):
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    failed = False
    for case in load_cases():
        with tempfile.TemporaryDirectory(prefix="castorel-record.") as temp:
            folder = Path(temp)
            values = prepare(folder)
            sim = Sim(args.sim, folder, ["--chip", case["chip"]] + fill(case["sim"], values))
            values["{port}"] = str(sim.link)
            recording = folder / "session.jsonl"
            code, stdout, stderr = run([args.cli] + fill(case["tool"], values) + ["--record", str(recording)], folder)
            sim.stop()
            if code != case["exit"]:
                print(f"{case['name']}: the tool exited {code}, the case expects {case['exit']}\n{stderr}")
                failed = True
                continue
            # No name or time in the gzip header: the same session gives the same file.
            with open(out / (case["name"] + ".jsonl.gz"), "wb") as raw:
                with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as packed:
                    packed.write(recording.read_bytes())
            print(f"{case['name']}: recorded ({recording.stat().st_size} bytes)")
    return 1 if failed else 0


def stale_reasons(header, args):
    """What changed since the fixture was recorded, as far as its header tells."""
    reasons = []
    _, version, _ = run([args.cli, "--version"], ".")
    version = version.strip()
    if header.get("tool") != version:
        reasons.append(f"recorded with {header.get('tool')}, this is {version}")
    applet = sha256(Path(args.applet).read_bytes())
    if "applet_sha256" in header and header["applet_sha256"] != applet:
        reasons.append(f"the applet changed: recorded {header['applet_sha256'][:16]}..., now {applet[:16]}...")
    if "image_sha256" in header and header["image_sha256"] != sha256(image_bytes()):
        reasons.append("the test image changed")
    if not reasons:
        reasons.append("same tool version and applet: the client's exchange with the monitor changed")
    return reasons


def replay_case(args, case, fixture, values_extra=None):
    """(tool exit code, tool stdout, sim exit code, report, sim stderr)"""
    with tempfile.TemporaryDirectory(prefix="castorel-replay.") as temp:
        folder = Path(temp)
        values = prepare(folder)
        values.update(values_extra or {})
        report = folder / "report.json"
        sim = Sim(args.sim, folder, ["--replay", str(fixture), "--report", str(report)])
        values["{port}"] = str(sim.link)
        code, stdout, _ = run([args.cli] + fill(case["tool"], values), folder)
        sim_code = sim.stop()
        return code, stdout, sim_code, json.loads(report.read_text()), sim.stderr()


def replay(args):
    failures = []
    cases = [c for c in load_cases() if not args.case or c["name"] in args.case]
    for case in cases:
        fixture = Path(args.fixtures) / (case["name"] + ".jsonl.gz")
        if not fixture.exists():
            failures.append(f"{case['name']}: no fixture {fixture} (run scripts/record-fixtures)")
            continue
        header = read_header(fixture)
        code, stdout, sim_code, report, sim_stderr = replay_case(args, case, fixture)
        problems = []
        if report["outcome"] != "same" or sim_code != 0:
            problems.append(f"the replay {report['outcome']} (simulator exit {sim_code}):\n{sim_stderr.strip()}")
        if code != case["exit"]:
            problems.append(f"the tool exited {code}, recorded {case['exit']}")
        result = tool_result(stdout)
        if result != (report["recorded_result"] & 0xFFFFFFFF):
            shown = "none" if result is None else f"{result:#x}"
            problems.append(f"the tool's result is {shown}, recorded {report['recorded_result']:#x}")
        if problems:
            stale = "; ".join(stale_reasons(header, args))
            failures.append(f"{case['name']}: " + "\n  ".join(problems) +
                            f"\n  stale since: {stale}\n  re-record with: bash scripts/record-fixtures")
        else:
            print(f"{case['name']}: replayed, {report['host_bytes_received']} host bytes as recorded, "
                  f"result {report['recorded_result']:#x}")
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


def changed_client(args):
    """The flash fixture replayed to a tool that writes another image: one byte of its 17th page."""
    case = next(c for c in load_cases() if c["name"] == "flash-16k-sam7s256")
    with tempfile.TemporaryDirectory(prefix="castorel-changed.") as temp:
        (Path(temp) / "other.bin").write_bytes(altered_bytes())
        tool = [("{other}" if word == "{image}" else word) for word in case["tool"]]
        code, _, sim_code, report, sim_stderr = replay_case(
            args, dict(case, tool=tool), FIXTURES / (case["name"] + ".jsonl.gz"),
            {"{other}": str(Path(temp) / "other.bin")})
    difference = report.get("difference") or {}
    checks = [
        (sim_code == 1, f"the simulator exited {sim_code}, not 1"),
        (report["outcome"] == "differs", f"the outcome is {report['outcome']}"),
        ("replay differs at host->device byte" in sim_stderr, "stderr names no offset:\n" + sim_stderr),
        (difference.get("expected_hex", "")[:2] != difference.get("received_hex", "")[:2],
         f"the report's bytes do not differ where it says: {difference}"),
        (len(difference.get("before_hex", "")) == 32, "the report has no context before the difference"),
        (report["device_bytes_sent"] < report["device_bytes_recorded"], "answers went on after the difference"),
        (code != 0, "the tool succeeded against a replay that stopped answering"),
    ]
    failed = [why for ok, why in checks if not ok]
    for why in failed:
        print("FAILED " + why)
    if not failed:
        print(f"changed client: reported at host byte {difference['offset']} "
              f"(recorded at {difference['recorded_seconds']} s)")
    return 1 if failed else 0


class RecordingRelay(threading.Thread):
    """A pseudo-terminal named `link` whose bytes go to and come from the device at `device`,
    each piece written to `out` in the recording format as it passes."""

    def __init__(self, device, link, out, command):
        super().__init__(daemon=True)
        self.master, slave = os.openpty()
        tty.setraw(slave)
        os.symlink(os.ttyname(slave), link)
        # Our own slave closed: reading the master fails with EIO while no host has the port.
        os.close(slave)
        self.device = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.device)
        self.out = open(out, "w")
        self.start_time = time.monotonic()
        self.stopping = threading.Event()
        self.line({"type": "header", "format": 1, "tool": "recording relay (tests/recordings)", "system": "linux",
                   "side": "relay", "port": str(link), "command": command})

    def micros(self):
        return int((time.monotonic() - self.start_time) * 1e6)

    def line(self, obj):
        self.out.write(json.dumps(obj, separators=(",", ":")) + "\n")
        self.out.flush()

    def piece(self, direction, data):
        self.line({"type": "data", "t": self.micros(), "dir": direction, "hex": data.hex()})

    def run(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.master, self.device], [], [], 0.01)
            if self.master in ready:
                try:
                    data = os.read(self.master, 4096)
                    self.piece("h2d", data)
                    os.write(self.device, data)
                except OSError as error:
                    if error.errno != errno.EIO:
                        raise
                    time.sleep(0.002)
            if self.device in ready:
                data = os.read(self.device, 4096)
                self.piece("d2h", data)
                os.write(self.master, data)

    def finish(self, result):
        self.stopping.set()
        self.join()
        self.line({"type": "end", "t": self.micros(), "result": result})
        self.out.close()
        os.close(self.device)
        os.close(self.master)


def bossac(args):
    command = ["-i"]
    with tempfile.TemporaryDirectory(prefix="castorel-bossac.") as temp:
        folder = Path(temp)
        sim = Sim(args.sim, folder, ["--chip", "sam7s256"])
        # The name holds "ttyACM", so bossac speaks USB framing, as with the simulator itself.
        relay_link = folder / "ttyACM-relay"
        recording = folder / "bossac.jsonl"
        relay = RecordingRelay(sim.link, relay_link, recording, ["bossac", "-p", "<port>"] + command)
        relay.start()
        first = run([args.bossac, "-p", str(relay_link)] + command, folder, 60)
        relay.finish(first[0])
        sim.stop()
        if first[0] != 0:
            print(f"FAILED bossac through the relay exited {first[0]}:\n{first[1]}{first[2]}")
            return 1
        report = folder / "report.json"
        replayer = Sim(args.sim, folder, ["--replay", str(recording), "--report", str(report)], "ttyACM-replay")
        second = run([args.bossac, "-p", str(replayer.link)] + command, folder, 60)
        sim_code = replayer.stop()
        outcome = json.loads(report.read_text())
        failed = []
        if sim_code != 0 or outcome["outcome"] != "same":
            failed.append(f"the replay {outcome['outcome']} (exit {sim_code}):\n{replayer.stderr()}")
        if second[0] != first[0] or second[1] != first[1]:
            failed.append(f"bossac said otherwise to the replay (exit {second[0]}):\n{second[1]}{second[2]}\n"
                          f"than to the simulator:\n{first[1]}")
        if outcome["host_bytes_received"] == 0 or outcome["device_bytes_sent"] == 0:
            failed.append(f"nothing was exchanged: {outcome}")
        for why in failed:
            print("FAILED " + why)
        if not failed:
            print(f"bossac -i: recorded through the relay and replayed, {outcome['host_bytes_received']} host bytes "
                  f"and {outcome['device_bytes_sent']} device bytes")
        return 1 if failed else 0


def check(failures, ok, why):
    if not ok:
        failures.append(why)


def lines_of(path):
    return [json.loads(line) for line in Path(path).read_text().splitlines()]


def options(args):
    failures = []
    case = next(c for c in load_cases() if c["name"] == "verify-differs-sam7s256")
    with tempfile.TemporaryDirectory(prefix="castorel-options.") as temp:
        folder = Path(temp)
        values = prepare(folder)

        # An existing file is never replaced: a usage error before any port is opened.
        existing = folder / "existing.jsonl"
        existing.write_text("keep\n")
        sim = Sim(args.sim, folder, ["--chip", "sam7s256"])
        code, _, stderr = run([args.cli, "read", "--port", str(sim.link), "--any-port", str(folder / "flash.bin"),
                               "--record", str(existing)], folder)
        check(failures, code == 2 and "never replaces" in stderr, f"--record onto a file: exit {code}, {stderr}")
        check(failures, existing.read_text() == "keep\n", "--record changed an existing file")
        check(failures, not (folder / "flash.bin").exists(), "read went on although --record could not record")

        # Several devices: a folder, one file per device named by its time and port.
        other = Sim(args.sim, folder, ["--chip", "sam7s512"], "ttyACM-other")
        code, _, stderr = run([args.cli, "info", "--port", str(sim.link), "--port", str(other.link), "--any-port",
                               "--record", str(folder / "sessions")], folder)
        other.stop()
        names = sorted(p.name for p in (folder / "sessions").iterdir()) if (folder / "sessions").is_dir() else []
        check(failures, code == 0 and len(names) == 2, f"info on two ports: exit {code}, files {names}, {stderr}")
        for name in names:
            lines = lines_of(folder / "sessions" / name)
            port = lines[0]["port"]
            check(failures, name.endswith("-" + port.lstrip("/").replace("/", "_").replace("-", "-") + ".jsonl"),
                  f"{name} is not named by its port {port}")
            chip = next((line["chip_id"] for line in lines if line["type"] == "chip"), None)
            want = "0x270B0A40" if port.endswith("other") else "0x270B0940"
            check(failures, chip == want, f"{name}: chip line {chip}, expected {want}")
            check(failures, lines[-1] == dict(lines[-1], type="end", result=0), f"{name}: trailer {lines[-1]}")
        sim.stop()

        # From the device's side: castorel-sim --record, replayed to the same command.
        device_side = folder / "device.jsonl"
        sim = Sim(args.sim, folder, ["--chip", "sam7s256", "--record", str(device_side)] +
                  fill(case["sim"], values), "ttyACM-recorded")
        values["{port}"] = str(sim.link)
        first = run([args.cli] + fill(case["tool"], values), folder)
        sim.stop()
        lines = lines_of(device_side)
        check(failures, lines[0].get("side") == "device" and lines[-1]["type"] == "end",
              f"the device-side recording: {lines[0]}, ..., {lines[-1]}")
        code, stdout, sim_code, report, sim_stderr = replay_case(args, case, device_side)
        check(failures, report["outcome"] == "same" and sim_code == 0 and code == first[0] == case["exit"],
              f"the device-side recording replayed {report['outcome']} (tool exit {code}):\n{sim_stderr}")

        # Cut short: a pulled cable or a crash leaves the lines up to there, the last one maybe
        # half written. The replay ends there without a difference.
        whole = (folder / "device.jsonl").read_text().splitlines(keepends=True)
        cut = folder / "cut.jsonl"
        cut.write_text("".join(whole[:len(whole) // 2]) + whole[len(whole) // 2][:10])
        code, _, sim_code, report, sim_stderr = replay_case(args, case, cut)
        check(failures, report["outcome"] == "cut_short" and sim_code == 0 and not report["recording_complete"],
              f"a recording cut short replayed {report['outcome']} (exit {sim_code}):\n{sim_stderr}")
        check(failures, code != 0, "the tool succeeded against a recording cut short")
    for why in failures:
        print("FAILED " + why)
    if not failures:
        print("--record: no file replaced, a folder for several devices, the device's side, cut short: done")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=["record", "replay", "changed-client", "bossac", "options"])
    parser.add_argument("--cli")
    parser.add_argument("--sim", required=True)
    parser.add_argument("--applet")
    parser.add_argument("--bossac")
    parser.add_argument("--out", default=str(FIXTURES))
    parser.add_argument("--fixtures", default=str(FIXTURES))
    parser.add_argument("--case", action="append")
    args = parser.parse_args()
    actions = {"record": record, "replay": replay, "changed-client": changed_client, "bossac": bossac,
               "options": options}
    return actions[args.action](args)


if __name__ == "__main__":
    sys.exit(main())
