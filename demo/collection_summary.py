"""The summary of a collection that demo/collection.sh ran, from what it left in its folder.

    python3 demo/collection_summary.py OUT_DIR [k2|de20]

The exposures: the camera's stand-in prints what each EM exposure truly shows, in the order they were taken
(dmhost.log or de20sim.log), and exposures.txt says how many of them the references had taken, how many the
collection had taken by its end and how many holes it was to visit. The holes' exposures are: with the K2 (k2)
the frame stacks that KestrinGatanK2 wrote (OUT_DIR/stacks), with the DE-20 (de20) the images talmera4 saved
(OUT_DIR/images). Orvane's rows (orvane.log) by file; the flat-field references talmera4 wrote
(OUT_DIR/talmera4/FlatField); the low-dose modes temsim was set to (temsim.log: the time of each step of each
hole); talmera4's Error lines (talmera4-references.log, talmera4.log). Exits with 1 unless every hole was exposed
once, each hole's exposure was fitted within 10 % of its true defocus, and the references are real images.
"""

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


def orvane_rows(out):
    """Df1, Df2 and CC of each file Orvane fitted, by file name."""
    rows = {}
    for line in lines(os.path.join(out, "orvane.log")):
        fields = line.split()
        if line.startswith("Row:") and len(fields) >= 8:
            rows[fields[2]] = (float(fields[3]), float(fields[4]), float(fields[7]))
    return rows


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


def error_lines(out, names):
    """talmera4's Error lines besides those of a first start's missing settings, and whether the procedure
    finished; None when no log is there."""
    logs = [lines(os.path.join(out, name)) for name in names]
    if not any(logs):
        return None, False
    startup = re.compile(r"Error: (Welcome!| \" .* \" setting file \" .* \" isn't found\. .*)$")
    errors = [line for log in logs for line in log if line.startswith("Error:") and not startup.match(line)]
    return errors, "Result: Procedure has finished." in logs[-1]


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


def main(out, camera):
    images = mrc_files(os.path.join(out, "images"))
    stacks = mrc_files(os.path.join(out, "stacks"), "stack_")
    eight_bit = mrc_files(os.path.join(out, "stacks"), "stack8_")
    rows = orvane_rows(out)
    truth = truths(os.path.join(out, "dmhost.log" if camera == "k2" else "de20sim.log"))
    references, collected, holes = counts(out)
    problems = []
    if references is None or collected is None or holes is None:
        problems.append("exposures.txt does not say how many exposures were taken")
        references = references or 0
        collected = collected if collected is not None else len(truth)
        holes = holes or 0
    hole_truths = truth[references:collected]
    # The holes' exposures in the order they were taken: the K2's stacks, or talmera4's images of the DE-20.
    exposures = stacks if camera == "k2" else images
    kind = "stack" if camera == "k2" else "image"
    exposed = len(hole_truths)
    sites = [hole for _, hole, _ in hole_truths if hole]
    if exposed < holes:
        problems.append(f"stopped after {exposed} of {holes} holes")
    elif exposed > holes:
        problems.append(f"{exposed} exposures for {holes} holes")
    if len(sites) != exposed:
        problems.append(f"{exposed - len(sites)} of the holes' exposures found no hole")
    elif len(set(sites)) != len(sites):
        problems.append("a hole was exposed more than once")
    if len(exposures) != exposed:
        problems.append(f"{exposed} holes' exposures, but {len(exposures)} {kind}s of them")

    print(f"\n== Summary of the collection ({'KestrinGatanK2' if camera == 'k2' else 'KestrinDE20'})")
    print(f"holes exposed:  {exposed} of {holes}" +
          (f" (lattice sites {' '.join(f'{c},{r}' for c, r in sites)})" if sites else ""))
    print(f"references:     {references} exposures" +
          (" (images in the K2's Counting mode)" if camera == "k2" else " (images)"))
    folder = os.path.join(out, "talmera4", "FlatField")
    for name, varies in (("DarkRef.mrc", False), ("GainRef.mrc", True)):
        described, problem = reference_problem(os.path.join(folder, name), varies)
        print(f"  {name}: {described}")
        if problem:
            problems.append(problem)
    if camera == "k2":
        print(f"stacks written: {len(stacks)} DoseFragCounting, one per hole, announced to Orvane by the server;"
              f" {len(eight_bit)} in 8 bits with the gain map")
        print(f"images saved:   {len(images)} (talmera4 receives zeros for a stack: the frames stay in the stack)")
    else:
        print(f"images saved:   {len(images)}, one per hole, announced to Orvane by talmera4")
        print("stacks written: none (KestrinDE20 has no stack mode; \"Save Movie\" only lets the DE server "
              "keep raw frames)")
    print(f"Orvane rows:    {len(rows)}")

    print(f"\n{'exposure':16} {'of':9} {'Df1 (A)':>8} {'Df2 (A)':>8} {'CC':>6} {'measured':>9} {'true (A)':>9}"
          f" {'error':>7}  where")
    for index, (true_defocus, hole, off) in enumerate(truth[:collected]):
        if index < references:
            print(f"{'(reference)':16} {'reference':9} {'':8} {'':8} {'':6} {'':9} {true_defocus:9.0f} {'':7}"
                  f"  the empty area")
            continue
        number = index - references + 1
        name = exposures[number - 1] if number <= len(exposures) else None
        where = f"hole {hole[0]},{hole[1]}, {off} nm off its centre" if hole else "no hole"
        role = f"hole {number}"
        if name in rows:
            df1, df2, cc = rows[name]
            measured = (df1 + df2) / 2
            error = 100.0 * (measured - true_defocus) / true_defocus
            print(f"{name:16} {role:9} {df1:8.0f} {df2:8.0f} {cc:6.3f} {measured:9.0f} {true_defocus:9.0f}"
                  f" {error:+6.1f}%  {where}")
            if abs(error) > LIMIT_PERCENT:
                problems.append(f"hole {number}: {name} measured {error:+.1f}% off")
        else:
            shown = name or f"(no {kind})"
            print(f"{shown:16} {role:9} {'no row':>8} {'':8} {'':6} {'':9} {true_defocus:9.0f} {'':7}  {where}")
            problems.append(f"hole {number}: its {kind} was not fitted")

    timed = hole_times(out)
    if timed:
        print(f"\ntime per hole (s) {'search':>8} {'focus':>8} {'exposure':>9}")
        for number, (search, focus, exposure) in enumerate(timed, 1):
            shown = f"{search:8.2f}" if search is not None else f"{'-':>8}"
            print(f"hole {number:<12} {shown} {focus:8.2f} {exposure:9.2f}")

    errors, finished = error_lines(out, ["talmera4-references.log", "talmera4.log"])
    if errors is None:
        problems.append("talmera4 left no log")
    else:
        print("\nError lines" + (" (besides the first start's missing settings):" if errors else ": none"))
        for line in errors:
            print("  " + line)
        if not finished:
            problems.append("the procedure has not finished")

    if camera == "k2":
        print(f"\nthe holes' exposures: frame stacks in {os.path.join(out, 'stacks')} (stack_*.mrc; the 8-bit"
              f" one stack8_*.mrc)")
    else:
        print(f"\nthe holes' exposures: images in {os.path.join(out, 'images')}")
    print(f"flat-field references in {folder}")
    print(f"logs in {out}: talmera4-references.log, talmera4.log, orvane.log, temsim.log, "
          + ("dmhost.log, k2-references.log, k2.log, talmera4-8bit.log, k2-8bit.log" if camera == "k2"
             else "de20sim.log, de20.log, dmhost.log, k2.log"))
    if problems:
        print("\nNOT every hole was exposed once and fitted:")
        for problem in problems:
            print("  " + problem)
        return 1
    print(f"\nEvery one of the {holes} holes was exposed once and its exposure fitted within"
          f" {LIMIT_PERCENT:.0f} % of its true defocus; the references are real images.")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] not in ("k2", "de20")):
        sys.exit("usage: collection_summary.py OUT_DIR [k2|de20]")
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else "k2"))
