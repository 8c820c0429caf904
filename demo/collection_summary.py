"""The summary of a collection that demo/collection.sh ran, from what it left in its folder.

    python3 demo/collection_summary.py OUT_DIR [k2|de20]

The exposures: with the K2 (k2) the frame stacks that KestrinGatanK2 wrote (OUT_DIR/stacks), the images that
talmera4 saved (OUT_DIR/images) holding the server's zeros; with the DE-20 (de20) talmera4's images. Orvane's
rows (orvane.log) by file; what each exposure truly shows, one line per EM exposure in the order they were
taken, from the camera's stand-in (dmhost.log or de20sim.log); the low-dose modes temsim was set to
(temsim.log: the time of each step of each hole); talmera4's Error lines (talmera4.log). The holes' exposures
are the last ones, one per saved image; those before them are the flat-field references'. Exits with 1
unless every hole's exposure was saved and fitted within 10 % of its true defocus.
"""

import os
import re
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


def error_lines(out):
    """talmera4's Error lines besides those of a first start's missing settings; None without a log."""
    log = lines(os.path.join(out, "talmera4.log"))
    if not log:
        return None, False
    startup = re.compile(r"Error: (Welcome!| \" .* \" setting file \" .* \" isn't found\. .*)$")
    errors = [line for line in log if line.startswith("Error:") and not startup.match(line)]
    return errors, "Result: Procedure has finished." in log


def main(out, camera):
    images = mrc_files(os.path.join(out, "images"))
    stacks = mrc_files(os.path.join(out, "stacks"), "stack_")
    rows = orvane_rows(out)
    truth = truths(os.path.join(out, "dmhost.log" if camera == "k2" else "de20sim.log"))
    # Each EM exposure in order: with the K2 a stack each, with the DE-20 the references' images, which are
    # not saved, and then the holes' saved images.
    if camera == "k2":
        exposures = stacks
        kind = "stack"
        # The 8-bit stack taken after the collection is the last exposure.
        eight_bit = mrc_files(os.path.join(out, "stacks"), "stack8_")
        if len(truth) == len(stacks) + len(eight_bit):
            truth = truth[:len(stacks)]
    else:
        exposures = [None] * (len(truth) - len(images)) + images
        kind = "image"
    problems = []
    if len(truth) != len(exposures):
        problems.append(f"{len(truth)} truth lines for {len(exposures)} exposures: they cannot be paired")
    holes_count = len(images)
    references = max(len(exposures) - holes_count, 0)

    print(f"\n== Summary of the collection ({'KestrinGatanK2' if camera == 'k2' else 'KestrinDE20'})")
    sites = [hole for _, hole, _ in truth[len(truth) - holes_count:] if hole] if holes_count else []
    print(f"holes visited:  {len(set(sites))}" +
          (f" (lattice sites {' '.join(f'{c},{r}' for c, r in sites)})" if sites else ""))
    print(f"images saved:   {len(images)}" +
          (" (the K2 server's zeros: it answers a stack request with zeros and keeps the frames)"
           if camera == "k2" else ""))
    if camera == "k2":
        print(f"stacks written: {len(stacks)} DoseFragCounting ({references} of the references, {holes_count}"
              f" of the holes), announced to Orvane by the server; {len(eight_bit)} in 8 bits with the gain map")
    else:
        print("stacks written: none (KestrinDE20 has no stack mode; \"Save Movie\" only lets the DE server "
              "keep raw frames)")
    print(f"Orvane rows:    {len(rows)}" +
          (" (the stacks'; talmera4's notices are off, its images being zeros)" if camera == "k2"
           else " (talmera4's images, announced as each is saved)"))

    print(f"\n{'exposure':16} {'of':9} {'Df1 (A)':>8} {'Df2 (A)':>8} {'CC':>6} {'measured':>9} {'true (A)':>9}"
          f" {'error':>7}  where")
    for index, name in enumerate(exposures):
        if index >= len(truth):
            break
        true_defocus, hole, off = truth[index]
        role = "reference" if index < references else f"hole {index - references + 1}"
        where = f"hole {hole[0]},{hole[1]}, {off} nm off its centre" if hole else "no hole"
        if index < references:
            where = "the empty area"
        shown = name or "(not saved)"
        if name in rows:
            df1, df2, cc = rows[name]
            measured = (df1 + df2) / 2
            error = 100.0 * (measured - true_defocus) / true_defocus
            shown_error = f"{error:+6.1f}%" if index >= references else f"{'-':>7}"
            print(f"{shown:16} {role:9} {df1:8.0f} {df2:8.0f} {cc:6.3f} {measured:9.0f} {true_defocus:9.0f}"
                  f" {shown_error}  {where}")
        else:
            fit = "no row" if name else "-"
            print(f"{shown:16} {role:9} {fit:>8} {'':8} {'':6} {'':9} {true_defocus:9.0f} {'':7}  {where}")
        if index >= references:
            if name is None or name not in rows:
                problems.append(f"hole {index - references + 1}: its {kind} was not fitted")
            elif abs(error) > LIMIT_PERCENT:
                problems.append(f"hole {index - references + 1}: {name} measured {error:+.1f}% off")
    if holes_count == 0:
        problems.append("no hole's image was saved")
    if references and camera == "k2":
        print("(the references' stacks show the empty area, the dark one without beam: nothing to fit)")

    timed = hole_times(out)
    if timed:
        print(f"\ntime per hole (s) {'search':>8} {'focus':>8} {'exposure':>9}")
        for number, (search, focus, exposure) in enumerate(timed, 1):
            shown = f"{search:8.2f}" if search is not None else f"{'-':>8}"
            print(f"hole {number:<12} {shown} {focus:8.2f} {exposure:9.2f}")

    errors, finished = error_lines(out)
    if errors is None:
        print("\nThe Error lines are in talmera4's Log Window.")
    else:
        print("\nError lines" + (" (besides the first start's missing settings):" if errors else ": none"))
        for line in errors:
            print("  " + line)
        if not finished:
            problems.append("the procedure has not finished")

    print(f"\nimages in {os.path.join(out, 'images')}")
    if camera == "k2":
        print(f"stacks in {os.path.join(out, 'stacks')}")
    print(f"logs in {out}: talmera4.log, orvane.log, temsim.log, "
          + ("dmhost.log, k2.log, k2-8bit.log" if camera == "k2" else "de20sim.log, de20.log, dmhost.log, k2.log"))
    if problems:
        print("\nNOT every hole's exposure was saved and fitted:")
        for problem in problems:
            print("  " + problem)
        return 1
    print(f"\nEvery hole's exposure was saved and fitted within {LIMIT_PERCENT:.0f} % of its true defocus.")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] not in ("k2", "de20")):
        sys.exit("usage: collection_summary.py OUT_DIR [k2|de20]")
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else "k2"))
