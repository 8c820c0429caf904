"""The summary of a collection that demo/collection.sh ran, from what the programs and files it left say.

    python3 demo/collection_summary.py OUT_DIR [k2|de20]

Each hole's exposure step is counted from talmera4's log (talmera4.log: one "Acquire" line a step, an EM
Camera error before it when the request failed; with the DE-20 the image saved after it), matched in order with
the camera server's answers (k2.log or de20.log) and, with the K2, the frame stacks it wrote and announced.
The camera's stand-in prints what each exposure truly shows (dmhost.log or de20sim.log); exposures.txt says how
many of its lines the references and the collection had left and how many holes the collection was to visit.
Orvane's rows and status lines (orvane.log) say which files were fitted; talmera4's Error lines name the holes
the hole search skipped; "Procedure has finished." says the procedure ran to its end, talmera4's line that it
stopped after a failure says why it did not; ends.txt names the programs that ended before they were stopped;
temsim.log gives the time of each step. Exits with 1 unless every hole was exposed once, each hole's exposure was fitted within 10 %
of its true defocus, and the references are real images.
"""

import collections
import os
import re
import struct
import sys

LIMIT_PERCENT = 10.0


def lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            return log.read().splitlines()
    except OSError:
        return []


def mrc_files(folder, prefix=""):
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    return sorted(name for name in names if name.startswith(prefix) and name.endswith(".mrc"))


def orvane_log(out):
    """Df1, Df2 and CC of each file Orvane fitted, by file name; the status lines that name a file."""
    rows, statuses = {}, []
    for line in lines(os.path.join(out, "orvane.log")):
        fields = line.split()
        if line.startswith("Row:") and len(fields) >= 8:
            rows[fields[2]] = (float(fields[3]), float(fields[4]), float(fields[7]))
        elif line.startswith("Status: "):
            statuses.append(line[len("Status: "):])
    return rows, statuses


def truths(path):
    """(defocus, hole site or None, nm off its centre) of each EM exposure, in order."""
    pattern = re.compile(r"em image: defocus (\S+) A, (?:hole (\S+) (\S+), (\S+) nm off its centre|no hole)")
    found = []
    for line in lines(path):
        match = pattern.match(line)
        if match:
            hole = (int(match[2]), int(match[3])) if match[2] else None
            found.append((float(match[1]), hole, match[4]))
    return found


class Step:
    """One exposure step of the procedure, as talmera4 and the camera server saw it."""

    def __init__(self, number, failure):
        self.number = number
        self.failure = failure  # why the request had no answer, or None
        self.answer = None  # the camera server's status of the request
        self.file = None  # the stack or image of the exposure
        self.file_failure = None  # why there is none
        self.notice_failed = False
        self.truth = None

    def lost(self):
        """Why this hole has no exposure to fit, or None."""
        if self.failure:
            return f"its exposure request failed ({self.failure})"
        if self.answer is None:
            return "the camera server logged no answer to its request"
        if self.answer != "Success":
            return f"the camera server answered {self.answer}"
        if self.file_failure:
            return self.file_failure
        if self.file is None:
            return "no file was written of it"
        return None


def procedure_steps(log, camera):
    """The exposure steps of the procedure in talmera4's log, the sites the hole search skipped, whether the
    procedure started and finished, and the failure that stopped it (None when none did)."""
    steps, skipped, failure, started, finished, stopped = [], [], None, False, False, None
    skip = re.compile(r"Error: Hole Search: no hole at the site \((-?\d+), (-?\d+)\)")
    stop = re.compile(r'Error: ".*" has stopped after a failure: (.*)$')
    for line in log:
        if line.startswith("Result: Start the automation procedure"):
            started = True
            continue
        if not started:
            continue
        match = skip.match(line)
        if match:
            skipped.append(f"{match[1]},{match[2]}")
        elif line.startswith("Error: EM Camera"):
            # With the K2 a request in a stack mode is answered with zeros: the frames stay in the stack.
            zeros = "every pixel of the image is 0" in line
            if not (zeros and camera == "k2") and failure is None:
                failure = line[len("Error: "):]
        elif line.startswith("Result: Acquire ("):
            steps.append(Step(len(steps) + 1, failure))
            failure = None
        elif line.startswith("Result: Save image to ") and steps:
            steps[-1].file = os.path.basename(line[len("Result: Save image to "):])
        elif line.startswith("Error: Failed to send the message to the CTFFind server") and steps:
            steps[-1].notice_failed = True
        elif line == "Result: Procedure has finished.":
            finished = True
        elif stop.match(line):
            stopped = stop.match(line)[1]
    return steps, skipped, started, finished, stopped


def server_rows(path):
    """(status, action) of each row the camera server printed, the requests' final rows only."""
    found = []
    for line in lines(path):
        fields = line.split(" | ", 3)
        if line.startswith("Row: ") and len(fields) == 4 and fields[2] != "Acquiring":
            found.append((fields[2], fields[3]))
    return found


def match_server(steps, rows, camera, earlier):
    """Gives each answered step its server status, and with the K2 its stack, in the order both came; the
    first `earlier` requests the server logged were not the procedure's."""
    answered = [step for step in steps if not step.failure]
    requests = [status for status, action in rows if action.startswith("Acquire Image")][earlier:]
    for step, status in zip(answered, requests):
        step.answer = status
    if camera != "k2":
        return
    stack = re.compile(r"Dose fragmentation stack: (\S+)(?: (.*))?$")
    stacks = []
    for status, action in rows:
        match = stack.match(action)
        if match:
            stacks.append((status, os.path.basename(match[1]), match[2]))
    for step, (status, name, why) in zip([s for s in answered if s.answer == "Success"], stacks):
        if status == "Save":
            step.file = name
        else:
            step.file_failure = f"its stack {name} {why}"


def hole_times(out):
    """(search, focus, exposure) seconds of each hole: search from the return to mode 0 (the first hole: from
    Go, not timed) to focus (mode 1), focus to exposure (mode 3), exposure to the return to search."""
    modes = []
    for line in lines(os.path.join(out, "temsim.log")):
        match = re.match(r"low-dose mode (\d+) at (\S+) s", line)
        if match:
            modes.append((int(match[1]), float(match[2])))
    timed = []
    search_start = focus_start = exposure_start = search = None
    for mode, time in modes:
        if mode == 1:
            focus_start = time
            search = time - search_start if search_start is not None else None
        elif mode == 3 and focus_start is not None:
            exposure_start = time
        elif mode == 0 and exposure_start is not None:
            timed.append((search, exposure_start - focus_start, time - exposure_start))
            search_start, focus_start, exposure_start = time, None, None
    return timed


def error_lines(logs):
    """talmera4's Error lines besides those of a first start's missing settings, each once with its count."""
    startup = re.compile(r"Error: (Welcome!| \" .* \" setting file \" .* \" isn't found\. .*)$")
    return collections.Counter(line for log in logs for line in log
                               if line.startswith("Error:") and not startup.match(line))


def counts(out):
    """references, collection and holes of exposures.txt; None for each that is not there."""
    found = {}
    for line in lines(os.path.join(out, "exposures.txt")):
        fields = line.split()
        if len(fields) == 2 and fields[1].isdigit():
            found[fields[0]] = int(fields[1])
    return found.get("references"), found.get("collection"), found.get("holes")


def reference_problem(path, varies):
    """(description, problem or None) of a flat-field reference file: a real one holds finite values (that
    are not all the same when varies: a dark one may be flat) and its header's minimum is not above its
    maximum."""
    try:
        with open(path, "rb") as file:
            header = file.read(1024)
            nx, ny, nz, mode = struct.unpack_from("<4i", header, 0)
            amin, amax, amean = struct.unpack_from("<3f", header, 76)
            data = file.read()
    except (OSError, struct.error):
        return "missing", f"{os.path.basename(path)} was not written"
    described = f"{nx} x {ny}, minimum {amin:g}, maximum {amax:g}, mean {amean:g}"
    values = []
    if mode == 2 and nx > 0 and ny > 0 and len(data) >= nx * ny * 4:
        values = struct.unpack_from(f"<{nx * ny}f", data, 0)
    if not values or any(v != v or abs(v) == float("inf") for v in values):
        return described, f"{os.path.basename(path)} holds no finite float image"
    if amin > amax or (varies and min(values) == max(values)):
        return described, f"{os.path.basename(path)} is not a real reference ({described})"
    return described, None


def site(step):
    return f"site {step.truth[1][0]},{step.truth[1][1]}" if step.truth and step.truth[1] else "site unknown"


def listed(items):
    return "; ".join(items) if items else "none"


def main(out, camera):
    k2 = camera == "k2"
    server = "KestrinGatanK2" if k2 else "KestrinDE20"
    talmera4 = lines(os.path.join(out, "talmera4.log"))
    references_log = lines(os.path.join(out, "talmera4-references.log"))
    steps, skipped, started, finished, stopped = procedure_steps(talmera4, camera)
    reference_requests = sum(1 for line in references_log if line.startswith("Result: Acquire ("))
    rows = server_rows(os.path.join(out, "k2.log" if k2 else "de20.log"))
    # The K2 server took the references in a run of its own (k2-references.log); the DE-20 server in this one.
    match_server(steps, rows, camera, 0 if k2 else reference_requests)
    fitted, statuses = orvane_log(out)
    truth = truths(os.path.join(out, "dmhost.log" if k2 else "de20sim.log"))
    references, collected, holes = counts(out)
    ends = lines(os.path.join(out, "ends.txt"))
    problems = []
    if references is None or collected is None or holes is None:
        problems.append("exposures.txt does not say how many exposures were taken")
        references = references or 0
        collected = collected if collected is not None else len(truth)
        holes = holes or 0

    # The camera took an exposure for each request its server answered with success, in order; a camera host
    # started again has a log of its own that does not hold the earlier ones.
    hole_truths = truth[references:collected]
    exposed = [step for step in steps if step.answer == "Success"]
    truths_known = len(hole_truths) == len(exposed)
    if truths_known:
        for step, true in zip(exposed, hole_truths):
            step.truth = true
    elif exposed:
        problems.append(f"the camera host logged {len(hole_truths)} exposures for the {len(exposed)} the server"
                        " answered (was it started again?): the true defocus of each is not known")

    lost = [(step, step.lost()) for step in steps if step.lost()]
    kept = [step for step in steps if not step.lost()]
    visited = len(steps) + len(skipped)
    for step, why in lost:
        problems.append(f"hole {step.number} is lost: {why}")
    if visited < holes:
        problems.append(f"the procedure ended after {visited} of {holes} holes"
                        + (" (it did not start)" if not started else ""))
    elif len(steps) > holes:
        problems.append(f"{len(steps)} exposure steps for {holes} holes")
    sites = [step.truth[1] for step in kept if step.truth and step.truth[1]]
    if truths_known and len(sites) != len([s for s in kept if s.truth]):
        problems.append("an exposure found no hole")
    if len(set(sites)) != len(sites):
        problems.append("a hole was exposed more than once")
    if stopped is not None:
        problems.append(f"the procedure stopped after a failure: {stopped}")
    elif started and not finished:
        problems.append("the procedure has not finished")

    print(f"\n== Summary of the collection ({server})")
    print(f"holes planned:  {holes}; exposure steps {len(steps)}, skipped {len(skipped)}")
    if finished:
        ended = "finished"
    elif stopped is not None:
        ended = f"stopped after a failure: {stopped}"
    else:
        ended = "did not finish" if started else "did not start"
    print(f"procedure:      {ended}")
    print(f"holes exposed:  {len(kept)} of {holes}: "
          + listed([f"hole {s.number} ({site(s)})" for s in kept]))
    print(f"holes lost:     {len(lost)}" + (": " + listed([f"hole {s.number}: {why}" for s, why in lost])
                                            if lost else ""))
    print(f"holes skipped:  {len(skipped)}" + (": " + listed([f"site {s}: no hole there" for s in skipped])
                                               if skipped else ""))
    if visited < holes:
        print(f"not visited:    {holes - visited} (the procedure ended first)")

    print(f"references:     {reference_requests} exposures"
          + (" (images in the K2's Counting mode)" if k2 else " (images)"))
    folder = os.path.join(out, "talmera4", "FlatField")
    for name, varies in (("DarkRef.mrc", False), ("GainRef.mrc", True)):
        described, problem = reference_problem(os.path.join(folder, name), varies)
        print(f"  {name}: {described}")
        if problem:
            problems.append(problem)

    # The notices: the K2 server announces each stack it saved, talmera4 each image of the DE-20.
    if k2:
        files = [step.file for step in steps if step.file]
        unsent = sum(1 for status, action in rows if action.startswith("Failed to send the stack name"))
        sender = "KestrinGatanK2"
    else:
        files = [step.file for step in steps if step.file]
        unsent = sum(1 for step in steps if step.file and step.notice_failed)
        sender = "talmera4"
    sent = len(files) - unsent
    not_fitted = [name for name in files if name not in fitted]
    print(f"files written:  {len(files)} {'frame stacks' if k2 else 'images'}: {listed(files)}"
          + (f"; {len(mrc_files(os.path.join(out, 'stacks'), 'stack8_'))} stack in 8 bits with the gain map"
             if k2 else ""))
    print(f"notices:        {sent} of {len(files)} announced to Orvane by {sender}"
          + (f", {unsent} failed to send" if unsent else ""))
    print(f"Orvane fitted:  {len(files) - len(not_fitted)} of them; not fitted: {listed(not_fitted)}")
    for name in not_fitted:
        said = [text for text in statuses if name in text]
        problems.append(f"{name} was not fitted" + (f" ({said[-1]})" if said else ""))
    for line in ends:
        print(f"ended:          {line}")
        problems.append(line)

    print(f"\n{'exposure':16} {'of':9} {'Df1 (A)':>8} {'Df2 (A)':>8} {'CC':>6} {'measured':>9} {'true (A)':>9}"
          f" {'error':>7}  where")
    for index, (true_defocus, _, _) in enumerate(truth[:min(references, len(truth))]):
        print(f"{'(reference)':16} {'reference':9} {'':8} {'':8} {'':6} {'':9} {true_defocus:9.0f} {'':7}"
              f"  the empty area")
    for step in steps:
        role = f"hole {step.number}"
        true = f"{step.truth[0]:9.0f}" if step.truth else f"{'-':>9}"
        where = (f"hole {step.truth[1][0]},{step.truth[1][1]}, {step.truth[2]} nm off its centre"
                 if step.truth and step.truth[1] else "no hole" if step.truth else "")
        if step.lost():
            print(f"{'(lost)':16} {role:9} {'':8} {'':8} {'':6} {'':9} {true} {'':7}  {step.lost()}")
        elif step.file in fitted:
            df1, df2, cc = fitted[step.file]
            measured = (df1 + df2) / 2
            shown = ""
            if step.truth:
                error = 100.0 * (measured - step.truth[0]) / step.truth[0]
                shown = f"{error:+6.1f}%"
                if abs(error) > LIMIT_PERCENT:
                    problems.append(f"hole {step.number}: {step.file} measured {error:+.1f}% off")
            print(f"{step.file:16} {role:9} {df1:8.0f} {df2:8.0f} {cc:6.3f} {measured:9.0f} {true} {shown:>7}"
                  f"  {where}")
        else:
            print(f"{step.file:16} {role:9} {'no row':>8} {'':8} {'':6} {'':9} {true} {'':7}  {where}")

    timed = hole_times(out)
    if timed:
        print(f"\ntime per hole (s) {'search':>8} {'focus':>8} {'exposure':>9}")
        for number, (search, focus, exposure) in enumerate(timed, 1):
            shown = f"{search:8.2f}" if search is not None else f"{'-':>8}"
            print(f"hole {number:<12} {shown} {focus:8.2f} {exposure:9.2f}")

    if not talmera4 and not references_log:
        problems.append("talmera4 left no log")
    errors = error_lines([references_log, talmera4])
    print("\nError lines" + (" (besides the first start's missing settings):" if errors else ": none"))
    for line, times in errors.items():
        print("  " + line + (f" ({times} times)" if times > 1 else ""))

    if k2:
        print(f"\nthe holes' exposures: frame stacks in {os.path.join(out, 'stacks')} (stack_*.mrc; the 8-bit"
              f" one stack8_*.mrc)")
    else:
        print(f"\nthe holes' exposures: images in {os.path.join(out, 'images')}")
    print(f"flat-field references in {folder}")
    print(f"logs in {out}: talmera4-references.log, talmera4.log, orvane.log, temsim.log, "
          + ("dmhost.log, k2-references.log, k2.log, talmera4-8bit.log, k2-8bit.log" if k2
             else "de20sim.log, de20.log, dmhost.log, k2.log"))
    if problems:
        print("\nNOT every hole was exposed once and fitted:")
        for problem in problems:
            print("  " + problem)
        return 1
    found = (f"Every one of the {holes} holes" if not skipped else
             f"Every hole found ({len(steps)} of the {holes} sites; {len(skipped)} without a hole skipped)")
    print(f"\n{found} was exposed once and its exposure fitted within {LIMIT_PERCENT:.0f} % of its true defocus;"
          " the references are real images.")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] not in ("k2", "de20")):
        sys.exit("usage: collection_summary.py OUT_DIR [k2|de20]")
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else "k2"))
