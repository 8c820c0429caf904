"""The summary of a collection that demo/collection.sh ran, from the logs it left in its folder.

    python3 demo/collection_summary.py OUT_DIR

The images saved (OUT_DIR/images), Orvane's rows (orvane.log), what camsim says each EM image truly shows
(camsim.log: the collection's images are the last EM images taken), the low-dose modes temsim was set to
(temsim.log: the time of each step of each hole) and talmera4's Error lines (talmera4.log, headless only).
"""

import os
import re
import sys


def lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            return log.read().splitlines()
    except OSError:
        return []


def main(out):
    images = sorted(name for name in os.listdir(os.path.join(out, "images")) if name.endswith(".mrc"))
    rows = {}
    for line in lines(os.path.join(out, "orvane.log")):
        fields = line.split()
        if line.startswith("Row:") and len(fields) >= 5:
            rows[fields[2]] = (float(fields[3]), float(fields[4]))
    truth = []
    pattern = re.compile(r"em image: defocus (\S+) A, (?:hole (\S+) (\S+), (\S+) nm off its centre|no hole)")
    for line in lines(os.path.join(out, "camsim.log")):
        match = pattern.match(line)
        if match:
            hole = (int(match[2]), int(match[3])) if match[2] else None
            truth.append((float(match[1]), hole, match[4]))
    truth = truth[len(truth) - len(images):] if images else []
    holes = [hole for _, hole, _ in truth if hole]

    print("\n== Summary of the collection")
    print(f"holes visited:  {len(set(holes))}" + (f" (lattice sites {' '.join(f'{c},{r}' for c, r in holes)})"
                                                   if holes else ""))
    print(f"images saved:   {len(images)}")
    print(f"Orvane rows:    {len(rows)}")
    print(f"\n{'image':16} {'Df1 (A)':>8} {'Df2 (A)':>8} {'measured':>9} {'true (A)':>9} {'error':>8}  hole")
    for name, (true_defocus, hole, off) in zip(images, truth):
        where = f"{hole[0]},{hole[1]}, {off} nm off its centre" if hole else "no hole"
        if name in rows:
            df1, df2 = rows[name]
            measured = (df1 + df2) / 2
            error = 100.0 * (measured - true_defocus) / true_defocus
            print(f"{name:16} {df1:8.0f} {df2:8.0f} {measured:9.0f} {true_defocus:9.0f} {error:+7.1f}%  {where}")
        else:
            print(f"{name:16} {'no row':>8} {'':8} {'':9} {true_defocus:9.0f} {'':8}  {where}")

    # Each hole: search from the return to mode 0 (the first hole: from Go, not timed) to focus (mode 1),
    # focus to exposure (mode 3), exposure to the return to search.
    modes = []
    for line in lines(os.path.join(out, "temsim.log")):
        match = re.match(r"low-dose mode (\d+) at (\S+) s", line)
        if match:
            modes.append((int(match[1]), float(match[2])))
    holes_timed = []
    search_start = None
    focus_start = exposure_start = None
    for mode, time in modes:
        if mode == 1:
            focus_start = time
            search = time - search_start if search_start is not None else None
        elif mode == 3 and focus_start is not None:
            exposure_start = time
        elif mode == 0 and exposure_start is not None:
            holes_timed.append((search, exposure_start - focus_start, time - exposure_start))
            search_start, focus_start, exposure_start = time, None, None
    if holes_timed:
        print(f"\ntime per hole (s) {'search':>8} {'focus':>8} {'exposure':>9}")
        for number, (search, focus, exposure) in enumerate(holes_timed, 1):
            shown = f"{search:8.2f}" if search is not None else f"{'-':>8}"
            print(f"hole {number:<12} {shown} {focus:8.2f} {exposure:9.2f}")

    log = lines(os.path.join(out, "talmera4.log"))
    if log:
        startup = re.compile(r"Error: (Welcome!| \" .* \" setting file \" .* \" isn't found\. .*)$")
        errors = [line for line in log if line.startswith("Error:") and not startup.match(line)]
        print("\nError lines" + (" (besides the first start's missing settings):" if errors else ": none"))
        for line in errors:
            print("  " + line)
        if not any(line == "Result: Procedure has finished." for line in log):
            print("The procedure has not finished.")
    else:
        print("\nThe Error lines are in talmera4's Log Window.")
    print(f"\nImages and logs in {out}")


if __name__ == "__main__":
    main(sys.argv[1])
