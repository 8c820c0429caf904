"""Figures of the benchmarks, for the scripts in the bench/ folders.

A script runs its programs through this module, prints its own detail and reports its figures as rows: what,
measured, baseline, ratio and target. A script of Google Benchmark programs hands its figures to
`figures.py gbench REPETITIONS PROGRAM...` as Python on standard input, which finds the programs' best runs
in `runs` (and `ms` for `runs.ms`), `row` and `camera_server_em_image` at hand; other scripts import the
module. The rows go, one JSON object a line, to the file named by T4_BENCH_ROWS (./run bench collects them there and prints them as one
table with `figures.py table FILE`); a script run on its own prints its rows as a table at its end.

Noise on a shared machine only slows a run down, so every figure is the best of several runs, and a figure
and its baseline are run side by side (interleaved at random, or in turn) so that both see the same machine.
"""

import atexit
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time

ROWS_VARIABLE = "T4_BENCH_ROWS"
_TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}


class Runs:
    """The best repetition of each benchmark of Google Benchmark programs, run one after the other, each with
    its repetitions interleaved at random. Names are the benchmarks' own, without the "/real_time" suffix."""

    def __init__(self, programs, repetitions):
        self.repetitions = repetitions
        self._best = {}
        for program in programs:
            with tempfile.TemporaryFile("w+") as output:
                subprocess.run([program, f"--benchmark_repetitions={repetitions}",
                                "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"],
                               stdout=output, check=True)
                output.seek(0)
                report = json.load(output)
            for run in report["benchmarks"]:
                if run.get("run_type") != "iteration":
                    continue
                if run.get("error_occurred"):
                    raise SystemExit(f"{run['run_name']}: {run.get('error_message', 'failed')}")
                name = run["run_name"].removesuffix("/real_time")
                run["ms"] = run["real_time"] * _TO_MS[run["time_unit"]]
                if name not in self._best or run["ms"] < self._best[name]["ms"]:
                    self._best[name] = run

    def ms(self, name):
        """Real time of one iteration of the best repetition, in milliseconds."""
        return self._best[name]["ms"]

    def raw_ceiling_ms(self):
        """The ceiling of an image transfer over loopback, the same for every camera server: the faster of the
        two raw copies that benchsupport's RegisterRawLoopbackCeiling registers, in milliseconds."""
        return min(self.ms("BM_RawLoopbackCopy"), self.ms("BM_RawLoopbackCopyWholeChunks"))

    def per_second(self, name):
        """Iterations per second of the best repetition."""
        return 1000.0 / self.ms(name)

    def mb_per_second(self, name):
        """Bytes per second of the best repetition, in MB/s (10^6 bytes)."""
        return self._best[name]["bytes_per_second"] / 1e6

    def counter(self, name, counter):
        """A counter the benchmark set, from the best repetition."""
        return self._best[name][counter]


def alternate(rounds, commands, fresh=None, warm=True, show_rounds=False):
    """Runs shell commands in turn (A B A B ...) for `rounds` rounds, after one untimed round when `warm`,
    and returns the best wall time of each in seconds, by name. `commands` maps a name to a command of bash,
    which sees the functions and variables the script exported. With `fresh`, that file is removed and the
    file systems synced before each run, so that no run pays for the writes of the one before."""
    best = {name: math.inf for name in commands}

    def remove_fresh():
        if fresh and os.path.exists(fresh):
            os.remove(fresh)

    def timed(command):
        if fresh:
            remove_fresh()
            os.sync()
        start = time.perf_counter()
        subprocess.run(["bash", "-c", command], check=True)
        return time.perf_counter() - start

    if warm:
        for command in commands.values():
            timed(command)
    for number in range(1, rounds + 1):
        times = {name: timed(command) for name, command in commands.items()}
        for name, seconds in times.items():
            best[name] = min(best[name], seconds)
        if show_rounds:
            print(f"round {number}:" + "".join(f"   {name} {seconds:.3f}" for name, seconds in times.items()),
                  flush=True)
    remove_fresh()
    return best


_TARGET = re.compile(r"^(<=|>=|<|>)\s*([0-9.]+)\s*(.*)$")
_COMPARE = {"<": lambda a, b: a < b, "<=": lambda a, b: a <= b, ">": lambda a, b: a > b,
            ">=": lambda a, b: a >= b}
_own_rows = []


def row(what, measured, unit, baseline=None, ratio=None, target=None):
    """Reports one figure. `target` ("<= 1.3", ">= 25 frames/s", "< 0.2 s") holds for the ratio when it
    has no unit, otherwise for the measured value, whose unit it must name."""
    ok = None
    if target is not None:
        op, value, target_unit = _TARGET.match(target).groups()
        if target_unit and target_unit != unit:
            raise ValueError(f"{what}: target {target!r} is not in {unit}")
        ok = _COMPARE[op](measured if target_unit else ratio, float(value))
    entry = {"what": what, "measured": measured, "unit": unit, "baseline": baseline, "ratio": ratio,
             "target": target, "ok": ok}
    rows_file = os.environ.get(ROWS_VARIABLE)
    if rows_file:
        with open(rows_file, "a") as rows:
            rows.write(json.dumps(entry) + "\n")
    else:
        if not _own_rows:
            atexit.register(lambda: print_table(_own_rows))
        _own_rows.append(entry)


def camera_server_em_image(runs, server, image, shape):
    """Prints and reports a camera server's 4096 x 4096 float EM image (benchmark `image`) against the raw
    loopback ceiling and against the bound its shape sets (benchmark `shape`: the same image through the
    server's steps with nothing else inside)."""
    em, raw, bare = runs.ms(image), runs.raw_ceiling_ms(), runs.ms(shape)
    print(f"4096x4096 float EM image, request to last byte:    {em:8.2f} ms")
    print(f"raw loopback ceiling, the same 64 MiB:              {raw:8.2f} ms")
    print(f"ratio raw ceiling / EM image:                      {raw / em:8.2f}  (target >= 0.8)")
    print(f"the server's shape alone, the same image:          {bare:8.2f} ms  (raw / shape {raw / bare:.2f})")
    print(f"ratio shape / EM image:                            {bare / em:8.2f}")
    row(f"{server} EM image 4096^2 float (raw ceiling / image)", em, "ms", raw, raw / em, ">= 0.8")
    row(f"{server}'s shape alone, 4096^2 (raw ceiling / shape)", bare, "ms", raw, raw / bare)
    row(f"{server} EM image 4096^2 against its shape (shape / image)", em, "ms", bare, bare / em)


def _number(value):
    if value is None:
        return "-"
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    if abs(value) >= 1:
        return f"{value:.2f}"
    return f"{value:.3g}"


def _ratio(value):
    if value is None:
        return "-"
    return f"{value:.0f}" if value >= 100 else f"{value:.1f}" if value >= 10 else f"{value:.2f}"


def print_table(rows):
    """Prints rows as one table: what, measured, baseline, ratio, target, ok."""
    header = ("what", "measured", "baseline", "ratio", "target", "ok")
    lines = [header]
    for entry in rows:
        unit = entry["unit"]
        lines.append((entry["what"], f"{_number(entry['measured'])} {unit}",
                      "-" if entry["baseline"] is None else f"{_number(entry['baseline'])} {unit}",
                      _ratio(entry["ratio"]), entry["target"] or "-",
                      {True: "yes", False: "NO", None: "-"}[entry["ok"]]))
    widths = [max(len(line[column]) for line in lines) for column in range(len(header))]
    for line in lines:
        print("  ".join(cell.ljust(width) if column == 0 else cell.rjust(width)
                        for column, (cell, width) in enumerate(zip(line, widths))).rstrip())
    missed = sum(1 for entry in rows if entry["ok"] is False)
    with_target = sum(1 for entry in rows if entry["ok"] is not None)
    print(f"{with_target - missed} of {with_target} targets met")


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "table":
        with open(arguments[1]) as rows:
            print_table([json.loads(line) for line in rows if line.strip()])
        return 0
    if len(arguments) >= 3 and arguments[0] == "gbench":
        programs = arguments[2:]
        for program in programs:
            if not os.access(program, os.X_OK):
                print(f"missing {program} (configure with -DT4_BENCH=ON)")
                return 1
        runs = Runs(programs, int(arguments[1]))
        print(f"best of {runs.repetitions} interleaved runs each")
        exec(sys.stdin.read(), {"runs": runs, "ms": runs.ms, "row": row,
                                "camera_server_em_image": camera_server_em_image})
        return 0
    print("usage: figures.py table ROWS_FILE\n"
          "       figures.py gbench REPETITIONS PROGRAM... <FIGURES (Python with runs, ms and row)",
          file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
