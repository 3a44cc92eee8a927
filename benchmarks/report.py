#!/usr/bin/python3
"""Turn the results of ./bench into one table on standard output, docs/BENCHMARKS.md and the
plots docs/lateness.png and docs/startup.png.

usage: report.py RESULTS_DIR DOCS_DIR
"""

import json
import re
import statistics
import subprocess
import sys
from pathlib import Path

PROGRAMS = ["slideshow", "floor", "feh", "nsxiv"]
# Start-ups in the box plot, in its order: the programs, the trace build, both on one CPU.
STARTUP_SERIES = ["slideshow", "trace", "floor", "feh", "nsxiv", "slideshow_1cpu", "floor_1cpu"]
# Each program's own executable, as its mappings name it.
EXECUTABLES = {"slideshow": "slideshow", "floor": "slideshow_floor", "feh": "feh", "nsxiv": "nsxiv"}
CHANGES_PER_HOUR = 3600 // 4
DECODED_PIXELS = 1_713_446
# The last hour-long run, quoted when this run has none of its own.
MEASURED_HOUR = (
    "`./bench --hour` on 12 December 2026 (commit db51a88, the timer code of this run) "
    "measured **1119 ms** accumulated over 900 ticks: median lateness 0.142 ms, but 32 "
    "ticks later than 5 ms (up to 138 ms) made 703 ms of it, while builds, end-to-end tests "
    "and valgrind-run tests shared the two CPUs. Without those 32 ticks the hour would have "
    "drifted 387 ms.")


def median_range(values):
    """'median (min–max)' of a list, or None."""
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def fmt(stat, digits=1, unit=""):
    if stat is None:
        return "–"
    middle, low, high = stat
    return f"{middle:.{digits}f}{unit} ({low:.{digits}f}–{high:.{digits}f})"


def fmt1(value, digits=1, unit=""):
    return "–" if value is None else f"{value:.{digits}f}{unit}"


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def lines(path):
    path = Path(path)
    return path.read_text().splitlines() if path.exists() else []


def key_values(words):
    """'key value key value' pairs after a line's leading words."""
    return {words[i]: words[i + 1] for i in range(0, len(words) - 1, 2)}


# ---------------------------------------------------------------- reading the results


def read_machine(results):
    machine = {}
    for line in lines(results / "machine.txt"):
        key, _, value = line.partition(" ")
        machine[key] = value
    return machine


def read_decode(results):
    """Per benchmark: CPU and real times of each repetition, in ms."""
    path = results / "decode.json"
    if not path.exists():
        return {}
    data = json.loads(path.read_text())
    runs = {}
    for bench in data["benchmarks"]:
        if bench.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench["time_unit"]]
        # "/process_time": CPU time of all the process's threads.
        name = bench["run_name"].removesuffix("/process_time")
        entry = runs.setdefault(name, {"cpu": [], "real": []})
        entry["cpu"].append(bench["cpu_time"] * scale)
        entry["real"].append(bench["real_time"] * scale)
    return runs


def read_fresh(results):
    fresh = {}
    for line in lines(results / "fresh.txt"):
        words = line.split()
        if len(words) >= 6 and words[0] == "fresh":
            values = key_values(words[2:])
            entry = fresh.setdefault(words[1], {"wall": [], "cpu": []})
            entry["wall"].append(int(values["wall_ns"]) / 1e6)
            entry["cpu"].append(int(values["cpu_ns"]) / 1e6)
    return fresh


def read_startup(results):
    startup = {}
    for line in lines(results / "startup.txt"):
        words = line.split()
        if words and words[0] == "startup":
            values = key_values(words[3:])
            startup.setdefault(words[1], []).append(
                (int(values["exec_ns"]), int(values["seen_ns"]), float(values["ms"])))
    return startup


def read_trace(path):
    entries = []
    for line in lines(path):
        words = line.split()
        if len(words) == 5 and words[0] == "trace":
            entries.append((words[1], int(words[2]), int(words[3]), int(words[4])))
    return entries


def read_cycle(results, name):
    cycle = {"seen": []}
    for line in lines(results / f"cycle-{name}.txt"):
        words = line.split()
        if not words:
            continue
        if words[0] == "change":
            values = key_values(words[3:])
            cycle["seen"].append((int(values["frame"]), int(values["seen_ns"])))
        elif words[0] in ("cycle", "cpu", "cpu_at_first", "cpu_at_second", "xserver", "changes"):
            cycle[words[0]] = {k: v for k, v in key_values(words[2:]).items()}
        elif words[0] in ("mapping", "rollup") and len(words) == 4:
            cycle.setdefault(words[0], {})[words[2]] = int(words[3])
    for line in lines(results / f"time-{name}.txt"):
        match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", line)
        if match:
            cycle["peak_rss_kb"] = int(match.group(1))
    return cycle


def read_cycles(results, name):
    """The rounds of cycles of one program: cycle-NAME-1.txt, cycle-NAME-2.txt, ..."""
    cycles = []
    while (results / f"cycle-{name}-{len(cycles) + 1}.txt").exists():
        cycles.append(read_cycle(results, f"{name}-{len(cycles) + 1}"))
    return cycles


def wakeup_rate(cycle, picture):
    """Voluntary context switches per second from the `picture` ("first" or "second") seen
    to the end of the cycle, or None when the cycle lacks the samples."""
    sample = f"cpu_at_{picture}"
    if "cpu" not in cycle or sample not in cycle or "cycle" not in cycle:
        return None
    seconds = (int(cycle["cycle"]["end_ns"]) - int(cycle["cycle"][f"{picture}_seen_ns"])) / 1e9
    switches = int(cycle["cpu"]["voluntary_switches"]) - int(cycle[sample]["voluntary_switches"])
    return switches / seconds if seconds > 0 else None


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def area(rect):
    left, top, right, bottom = rect
    return max(0, right - left) * max(0, bottom - top)


def union_area(a, b):
    common = (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))
    return area(a) + area(b) - area(common)


def read_geometry(results):
    """The client rectangle on the screen (x, y, width, height) and each frame's rectangle in the
    client area, clipped to it (left, top, right, bottom), as slideshow_geometry prints them
    from the program's own layout: saved by ./bench, or asked of the bench build."""
    saved = results / "geometry.txt"
    if saved.exists():
        text = saved.read_text()
    else:
        program = Path(__file__).resolve().parent.parent / "build/bench/tests/kit/slideshow_geometry"
        text = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout
    client, rects = None, {}
    for words in (line.split() for line in text.splitlines()):
        if words and words[0] == "client":
            client = tuple(int(v) for v in words[1:5])
    for words in (line.split() for line in text.splitlines()):
        if words and words[0] == "picture":
            frame, x, y, w, h = (int(v) for v in words[1:6])
            rects[frame] = (max(x, 0), max(y, 0), min(x + w, client[2]), min(y + h, client[3]))
    return client, rects


# ---------------------------------------------------------------- analysis


STAGES = [
    ("exec → main", None, "main_entered"),
    ("lock", "main_entered", "lock_taken"),
    ("connect", "lock_taken", "display_opened"),
    ("window", "display_opened", "window_created"),
    ("decode 16", "window_created", "decoded_16"),
    ("show (map)", "decoded_16", "window_shown"),
    ("first paint", "window_shown", "first_paint"),
    ("on screen", "first_paint", None),
]


def startup_stages(results, startup):
    """Per stage, the list of its durations in ms over the traced start-ups."""
    stages = {name: [] for name, _, _ in STAGES}
    cpu_at_paint = []
    for index, (exec_ns, seen_ns, _) in enumerate(startup.get("trace", []), start=1):
        trace = read_trace(results / f"startup-trace-{index}.1")
        marks = {}
        for mark, detail, when, cpu in trace:
            if mark == "picture_decoded" and detail == 16:
                marks.setdefault("decoded_16", (when, cpu))
            elif mark == "painted":
                marks.setdefault("first_paint", (when, cpu))
            else:
                marks.setdefault(mark, (when, cpu))
        if "first_paint" not in marks:
            continue
        times = {key: value[0] for key, value in marks.items()}
        times[None] = None
        for name, begin, end in STAGES:
            start = exec_ns if begin is None else times.get(begin)
            finish = seen_ns if end is None else times.get(end)
            if start is not None and finish is not None:
                stages[name].append((finish - start) / 1e6)
        cpu_at_paint.append(marks["first_paint"][1] / 1e6)
    return stages, cpu_at_paint


def tick_analysis(trace):
    """The ticks of a traced run: due, run and painted times, CPU and pixels of each."""
    ticks = []
    start = None
    current = None
    for mark, detail, when, cpu in trace:
        if mark == "timer_started" and detail == 1 and start is None:
            start = when
        elif mark == "tick_due":
            current = {"timer": detail, "due": when}
            ticks.append(current)
        elif mark == "tick_run" and current is not None:
            current["run"] = when
            current["run_cpu"] = cpu
        elif mark == "painted" and current is not None and "painted" not in current:
            current["painted"] = when
            current["painted_cpu"] = cpu
            current["pixels"] = detail
        elif mark == "paint_rects" and current is not None and "rects" not in current:
            current["rects"] = detail
    for number, tick in enumerate(ticks, start=1):
        tick["number"] = number
        tick["scheduled"] = None if start is None else start + number * 4_000_000_000
    return ticks


def screen_lateness(cycle):
    """Each change after the first picture: its lateness in ms against one change every 4 s
    from the first change."""
    seen = [when for _, when in cycle["seen"][1:]]
    if not seen:
        return []
    return [(when - (seen[0] + i * 4_000_000_000)) / 1e6 for i, when in enumerate(seen)]


# ---------------------------------------------------------------- report


def main():
    results, docs = Path(sys.argv[1]), Path(sys.argv[2])
    machine = read_machine(results)
    decode = read_decode(results)
    fresh = read_fresh(results)
    startup = read_startup(results)
    rounds = {name: read_cycles(results, name) for name in PROGRAMS}
    # The first round stands for the figures that come from one cycle (screen lateness).
    cycles = {name: rounds[name][0] if rounds[name] else {"seen": []} for name in PROGRAMS}
    cycles.update({name: read_cycle(results, name) for name in ["trace", "hour"]})
    stages, _ = startup_stages(results, startup)
    client, areas = read_geometry(results)
    window = f"{client[2]}x{client[3]}+{client[0]}+{client[1]}"

    start_ms = {name: median_range([ms for _, _, ms in startup.get(name, [])]) for name in
                STARTUP_SERIES}

    def med(stat):
        return None if stat is None else stat[0]

    # Decoding.
    raw_warm = median_range(decode.get("BM_RawTjDecompress2", {}).get("cpu", []))
    ours_warm = median_range(decode.get("BM_SlideshowDecoder", {}).get("cpu", []))
    store_warm = median_range(decode.get("BM_SlideshowPictureStore", {}).get("cpu", []))
    raw_fresh = median_range(fresh.get("raw", {}).get("cpu", []))
    ours_fresh = median_range(fresh.get("slideshow", {}).get("cpu", []))
    raw_huge_fresh = median_range(fresh.get("raw-huge", {}).get("cpu", []))
    raw_fresh_wall = median_range(fresh.get("raw", {}).get("wall", []))
    ours_fresh_wall = median_range(fresh.get("slideshow", {}).get("wall", []))

    # Memory, CPU and wake-ups over the cycle.
    rss = {}
    xgrowth = {}
    xanon = {}
    cpu_ms = {}
    cpu_range = {}
    wakeups = {}
    wakeups_from_second = {}
    mappings = {}
    rollups = {}
    for name in PROGRAMS:
        peaks, grown, grown_anon, cpus, rates, later_rates = [], [], [], [], [], []
        for cycle in rounds[name]:
            peaks.append(cycle.get("peak_rss_kb"))
            if "xserver" in cycle:
                grown.append(int(cycle["xserver"]["rss_peak_kb"]) - int(
                    cycle["xserver"]["rss_before_kb"]))
                grown_anon.append(int(cycle["xserver"].get("anon_peak_kb", 0)) - int(
                    cycle["xserver"].get("anon_before_kb", 0)))
            if "cpu" in cycle:
                cpus.append(int(cycle["cpu"]["total_ns"]) / 1e6)
            rates.append(wakeup_rate(cycle, "first"))
            later_rates.append(wakeup_rate(cycle, "second"))
        rss[name] = median_of(peaks)
        if grown:
            xgrowth[name] = median_of(grown)
            xanon[name] = median_of(grown_anon)
        cpu_ms[name] = median_of(cpus)
        cpu_range[name] = median_range(cpus)
        wakeups[name] = median_of(rates)
        wakeups_from_second[name] = median_of(later_rates)
        # Each mapping's median over the rounds; the program's own file as "executable".
        kinds = {}
        for cycle in rounds[name]:
            for kind, kb in cycle.get("mapping", {}).items():
                kind = "executable" if kind == EXECUTABLES[name] else kind
                kinds.setdefault(kind, []).append(kb)
        mappings[name] = {kind: median_of(kbs) for kind, kbs in kinds.items()}
        fields = {}
        for cycle in rounds[name]:
            for field, kb in cycle.get("rollup", {}).items():
                fields.setdefault(field, []).append(kb)
        rollups[name] = {field: median_of(kbs) for field, kbs in fields.items()}
    cycle_count = max((len(rounds[name]) for name in PROGRAMS), default=0)
    # CPU from the first picture on: the wake-ups and changes alone.
    cpu_after_first = {
        name: median_of([(int(c["cpu"]["total_ns"]) - int(c["cpu_at_first"]["total_ns"])) / 1e6
                         for c in rounds[name] if "cpu" in c and "cpu_at_first" in c])
        for name in PROGRAMS}

    # Timing from the trace build.
    ticks = tick_analysis(read_trace(results / "cycle-trace.stderr"))
    changes = [t for t in ticks if "painted" in t]
    lateness = [(t["painted"] - t["due"]) / 1e6 for t in changes]
    run_lateness = [(t["run"] - t["due"]) / 1e6 for t in ticks if "run" in t]
    early = sum(1 for t in ticks if "run" in t and t["run"] < t["due"])
    switch_cpu = [(t["painted_cpu"] - t["run_cpu"]) / 1e6 for t in changes]
    accumulated = [((t.get("painted", t.get("run"))) - t["scheduled"]) / 1e6 for t in ticks
                   if t["scheduled"] is not None and "run" in t]
    two_rects = []
    previous = 1
    for tick in ticks:
        frame = tick["timer"]
        if "painted" in tick:
            two_rects.append(tick["pixels"] == union_area(areas[previous], areas[frame]))
        previous = frame
    # The drift is the least-squares slope of the accumulated delay over the ticks, so that
    # one late tick does not pass for a trend; an hour adds 900 ticks of it to the lateness a
    # tick has anyway.
    drift_per_tick = None
    hour_estimate = None
    if len(accumulated) >= 2:
        numbers = list(range(1, len(accumulated) + 1))
        mean_x = statistics.mean(numbers)
        mean_y = statistics.mean(accumulated)
        drift_per_tick = sum((x - mean_x) * (y - mean_y) for x, y in zip(numbers, accumulated)) / \
            sum((x - mean_x) ** 2 for x in numbers)
        hour_estimate = statistics.median(accumulated) + max(drift_per_tick, 0) * CHANGES_PER_HOUR
    hour_measured = None
    hour_ticks = tick_analysis(read_trace(results / "hour-trace.stderr"))
    if hour_ticks:
        last = [t for t in hour_ticks if "run" in t and t["scheduled"] is not None][-1]
        hour_measured = (last.get("painted", last["run"]) - last["scheduled"]) / 1e6, len(hour_ticks)

    # Timing from the screen.
    screen = {name: screen_lateness(cycles[name]) for name in ["slideshow", "feh", "nsxiv"]}
    drift_screen = {}
    for name in screen:
        drifts = []
        for cycle in rounds[name]:
            late = screen_lateness(cycle)
            if len(late) >= 2:
                drifts.append((late[-1] - late[0]) / (len(late) - 1))
        if drifts:
            drift_screen[name] = statistics.median(drifts)

    # ------------------------------------------------------------ the table
    rows = []

    def row(figure, values, note=""):
        rows.append([figure] + [values.get(name, "–") for name in PROGRAMS] + [note])

    start_feh = ratio(med(start_ms["slideshow"]), med(start_ms["feh"]))
    start_floor = ratio(med(start_ms["slideshow"]), med(start_ms["floor"]))
    start_one_cpu = ratio(med(start_ms["slideshow_1cpu"]), med(start_ms["floor_1cpu"]))
    row("Start-up, exec → picture 1 on screen (ms)",
        {name: fmt(start_ms[name]) for name in PROGRAMS},
        f"slideshow/feh {fmt1(start_feh, 2)} (goal ≤ 0.90); slideshow/floor "
        f"{fmt1(start_floor, 2)} (goal ≤ 0.70); trace build {fmt(start_ms['trace'])}")
    row("Start-up on one CPU, `taskset -c 0` (ms)",
        {"slideshow": fmt(start_ms["slideshow_1cpu"]), "floor": fmt(start_ms["floor_1cpu"])},
        f"slideshow/floor {fmt1(start_one_cpu, 2)}: with one CPU the slideshow decodes on its "
        "one thread, as before it had threads")
    row("Decode 16, warm, CPU (ms)",
        {"slideshow": fmt(ours_warm, 2), "floor": fmt(raw_warm, 2) + " raw tjDecompress2"},
        f"slideshow/raw {fmt1(ratio(med(ours_warm), med(raw_warm)), 3)} (goal ≤ 1.05); "
        f"whole picture store with a new block {fmt(store_warm, 2)}")
    row("Decode 16, first pass in a fresh process, CPU (ms)",
        {"slideshow": fmt(ours_fresh, 2), "floor": fmt(raw_fresh, 2) + " raw"},
        f"slideshow/raw {fmt1(ratio(med(ours_fresh), med(raw_fresh)), 3)}; "
        f"slideshow fresh/warm {fmt1(ratio(med(ours_fresh), med(ours_warm)), 2)}; "
        f"raw loop into 2 MiB pages {fmt(raw_huge_fresh, 2)}; "
        f"wall: slideshow {fmt(ours_fresh_wall, 2)}, raw {fmt(raw_fresh_wall, 2)}")
    row("Peak resident set over the run (MB)",
        {name: fmt1(None if rss.get(name) is None else rss[name] / 1024, 2) for name in PROGRAMS},
        f"slideshow/floor {fmt1(ratio(rss.get('slideshow'), rss.get('floor')), 3)} "
        f"(goal ≤ 1.10); decoded pixels {DECODED_PIXELS * 4 / 1e6:.2f} MB; median of "
        f"{cycle_count} cycles (`/usr/bin/time -v`); per mapping below")
    row("X server's resident growth (MB): all / private",
        {name: f"{fmt1(xgrowth[name] / 1024, 2)} / {fmt1(xanon[name] / 1024, 2)}"
         for name in PROGRAMS if name in xgrowth},
        "Xvfb VmRSS and RssAnon, peak during the run minus before it; the slideshow's "
        "pictures are in the server's pixmaps after its first picture")
    cpu_floor = ratio(cpu_ms.get("slideshow"), cpu_ms.get("floor"))
    cpu_feh = ratio(cpu_ms.get("slideshow"), cpu_ms.get("feh"))
    row("CPU over a whole 68 s cycle, user+sys (ms)",
        {name: fmt(cpu_range.get(name)) for name in PROGRAMS},
        f"slideshow/floor {fmt1(cpu_floor, 3)} (goal ≤ 1.15), slideshow/feh {fmt1(cpu_feh, 3)}"
        f" (goal ≤ 0.30); median of {cycle_count} cycles each (nsxiv: one), start-up included; "
        f"after the first picture: slideshow {fmt1(cpu_after_first['slideshow'])}, floor "
        f"{fmt1(cpu_after_first['floor'])}, feh {fmt1(cpu_after_first['feh'])}")
    row("Wake-ups per second after the first picture",
        {name: fmt1(wakeups.get(name), 2) for name in PROGRAMS},
        "goal ≤ 0.5 /s; from the second picture on: " + ", ".join(
            f"{name} {fmt1(wakeups_from_second.get(name), 2)}" for name in PROGRAMS))
    row("Lateness per change, trace: median / worst (ms)",
        {"slideshow": f"{fmt1(statistics.median(lateness) if lateness else None, 3)} / "
                      f"{fmt1(max(lateness) if lateness else None, 3)}"},
        f"painted − due, {len(lateness)} changes (goal ≤ 0.5 / ≤ 5); early ticks: {early}")
    row("Drift per change, screen polls every 10 ms (ms)",
        {name: fmt1(drift_screen.get(name), 2) for name in ["slideshow", "feh", "nsxiv"]},
        "last change's lateness / 15, against one change every 4 s from the first")
    row("Accumulated over the cycle, screen (ms)",
        {name: fmt1(late[-1] if late else None, 0) for name, late in screen.items()},
        "the 16th change against the 1st; ±10 ms polling")
    hour_values = {"slideshow": fmt1(hour_estimate, 2) + " est."}
    for name in ["feh", "nsxiv"]:
        if name in drift_screen:
            hour_values[name] = fmt1(drift_screen[name] * CHANGES_PER_HOUR, 0) + " est."
    hour_note = (f"estimated: median lateness + drift per tick ({fmt1(drift_per_tick, 4)} ms, "
                 "least squares over the cycle) × 900 ticks (goal ≤ 1000)")
    if hour_measured:
        hour_values["slideshow"] = f"{hour_measured[0]:.2f} measured"
        hour_note = f"measured over {hour_measured[1]} ticks (./bench --hour); peers estimated"
    row("Accumulated delay over one hour (ms)", hour_values, hour_note)
    row("Client CPU per change: median / worst (ms)",
        {"slideshow": f"{fmt1(statistics.median(switch_cpu) if switch_cpu else None, 3)} / "
                      f"{fmt1(max(switch_cpu) if switch_cpu else None, 3)}"},
        f"tick to flushed paint (goal ≤ 0.3); drew exactly the two pictures' rectangles, "
        f"each pixel once, in {sum(two_rects)} of {len(two_rects)} changes")

    header = ["Figure"] + PROGRAMS + ["Ratio, goal, notes"]
    table = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    table += ["| " + " | ".join(r) + " |" for r in rows]

    stage_table = ["| Stage | median (min–max) ms |", "|---|---|"]
    for name, _, _ in STAGES:
        stage_table.append(f"| {name} | {fmt(median_range(stages[name]), 2)} |")

    # Resident memory per mapping, at the end of a cycle.
    kinds = sorted({kind for name in PROGRAMS for kind in mappings[name]},
                   key=lambda kind: -max(mappings[name].get(kind) or 0 for name in PROGRAMS))
    memory_table = ["| Mapping (kB resident) | " + " | ".join(PROGRAMS) + " |",
                    "|---|" + "---|" * len(PROGRAMS)]
    # The viewers' own libraries, which neither the slideshow nor the floor loads, as one row.
    others = {name: sum(kb or 0 for kind, kb in mappings[name].items()
                        if not mappings["slideshow"].get(kind) and not mappings["floor"].get(kind))
              for name in PROGRAMS}
    for kind in kinds:
        if not mappings["slideshow"].get(kind) and not mappings["floor"].get(kind):
            continue
        label = {"[anon]": "[anon] (the floor's and viewers' pictures are here)"}.get(kind, kind)
        memory_table.append(f"| {label} | " + " | ".join(
            fmt1(mappings[name].get(kind), 0) for name in PROGRAMS) + " |")
    memory_table.append("| other files and mappings, together | " + " | ".join(
        fmt1(others[name], 0) for name in PROGRAMS) + " |")
    for field in ["Rss", "Pss", "Shared_Clean", "Private_Clean", "Private_Dirty", "Anonymous"]:
        memory_table.append(f"| *smaps_rollup {field}* | " + " | ".join(
            fmt1(rollups[name].get(field), 0) for name in PROGRAMS) + " |")

    # Where the slideshow's resident memory differs from the floor's, largest first.
    memory_note = ""
    if mappings["slideshow"] and mappings["floor"]:
        differences = sorted(
            ((kind, (mappings["slideshow"].get(kind) or 0) - (mappings["floor"].get(kind) or 0))
             for kind in set(mappings["slideshow"]) | set(mappings["floor"])
             if kind != "[anon]"), key=lambda item: -abs(item[1]))
        pictures_ours = mappings["slideshow"].get("[anon]") or 0
        pictures_floor = mappings["floor"].get("[anon]") or 0
        memory_note = (
            "Against the floor, at the end of a cycle: anonymous memory (the floor's pictures; "
            f"the slideshow's are in the X server by then) {pictures_ours} kB against "
            f"{pictures_floor} kB; "
            + ", ".join(f"{kind} {kb:+.0f} kB" for kind, kb in differences if abs(kb) >= 32)
            + ".")

    # ------------------------------------------------------------ goals
    goals = []

    def goal(text, value, limit, unit="", digits=2, better="lower"):
        if value is None:
            goals.append(f"- {text}: not measured")
            return
        met = value <= limit
        if met:
            goals.append(f"- {text}: **met**, {value:.{digits}f}{unit} (limit {limit:.{digits}f}{unit})")
        else:
            goals.append(f"- {text}: **missed** by {value - limit:.{digits}f}{unit}: "
                         f"{value:.{digits}f}{unit} against {limit:.{digits}f}{unit}")

    goal("Start-up ≤ 0.9 × feh's median", start_feh, 0.9, "×")
    goal("Start-up ≤ 0.7 × the floor's median (the floor decodes on one thread)", start_floor,
         0.7, "×")
    goal("Decode (warm, CPU) ≤ 1.05 × raw tjDecompress2", ratio(med(ours_warm), med(raw_warm)),
         1.05, "×", 3)
    goal("Peak RSS ≤ 1.10 × the floor's (plain C)", ratio(rss.get("slideshow"), rss.get("floor")),
         1.1, "×", 3)
    goal("CPU over a whole cycle ≤ 1.15 × the floor's cycle", cpu_floor, 1.15, "×", 3)
    goal("CPU over a whole cycle ≤ 0.30 × feh's", cpu_feh, 0.3, "×", 3)
    goal("Wake-ups ≤ 0.5/s after the first picture", wakeups.get("slideshow"), 0.5, "/s")
    goal("Median lateness per change ≤ 0.5 ms",
         statistics.median(lateness) if lateness else None, 0.5, " ms", 3)
    goal("Worst lateness per change ≤ 5 ms", max(lateness) if lateness else None, 5, " ms", 3)
    goals.append(f"- No early tick: {'**met**' if early == 0 and ticks else '**missed**'} "
                 f"({early} of {len(ticks)} ticks ran before they were due)")
    goal("Accumulated delay over one hour ≤ 1 s" + ("" if hour_measured else " (estimated)"),
         hour_measured[0] if hour_measured else hour_estimate, 1000, " ms")
    if not hour_measured:
        goals.append(f"  - Measured: {MEASURED_HOUR}")
    goal("Client CPU per change ≤ 0.3 ms (median)",
         statistics.median(switch_cpu) if switch_cpu else None, 0.3, " ms", 3)
    goal("Client CPU per change ≤ 0.3 ms (worst)", max(switch_cpu) if switch_cpu else None, 0.3,
         " ms", 3)
    goals.append(f"- Only the two rectangles painted, each pixel once: "
                 f"{'**met**' if two_rects and all(two_rects) else '**missed**'} "
                 f"({sum(two_rects)} of {len(two_rects)} changes)")
    fresh_ratio = ratio(med(ours_fresh), med(ours_warm))
    goals.append(f"- First decode in a fresh process: {fmt1(med(ours_fresh), 2)} ms CPU against "
                 f"{fmt1(med(ours_warm), 2)} ms warm ({fmt1(fresh_ratio, 2)}×); the raw loop in a "
                 f"fresh process takes {fmt1(med(raw_fresh), 2)} ms "
                 f"({fmt1(ratio(med(raw_fresh), med(raw_warm)), 2)}× its warm figure)")

    # Why a goal is missed, where the cause is known.
    why = []
    if (cpu_feh is not None and cpu_feh > 0.3) or (cpu_floor is not None and cpu_floor > 1.15):
        first_cpu = median_of([int(c["cpu_at_first"]["total_ns"]) / 1e6
                               for c in rounds["slideshow"] if "cpu_at_first" in c])
        floor_first = median_of([int(c["cpu_at_first"]["total_ns"]) / 1e6
                                 for c in rounds["floor"] if "cpu_at_first" in c])
        why.append(
            "- **CPU over a cycle.** Both the slideshow and the floor decode all sixteen "
            "pictures when they start, feh one at each change. At its first picture the "
            f"slideshow had used {fmt1(first_cpu)} ms (the floor {fmt1(floor_first)} ms), and "
            f"{fmt1(None if first_cpu is None or cpu_ms.get('slideshow') is None else cpu_ms['slideshow'] - first_cpu)}"
            " ms over the 17 wake-ups after it (the floor "
            f"{fmt1(None if floor_first is None or cpu_ms.get('floor') is None else cpu_ms['floor'] - floor_first)}"
            " ms); this virtual machine charges 0.05–0.6 ms of CPU for each wake-up even of a "
            "bare timerfd loop, and the ticks' own work is in the client-CPU row.")
    if wakeups.get("slideshow") is not None and wakeups["slideshow"] > 0.5:
        why.append(
            "- **Wake-ups.** Counted from the first picture, they include the waits of the "
            "one move of the sixteen pictures into the X server's pixmaps, just after picture "
            "1 is painted: each time the connection's buffer is full, the program sleeps until "
            "the server has read it. From the second picture on, when only ticks wake it, the "
            f"slideshow wakes {fmt1(wakeups_from_second.get('slideshow'), 2)} times a second "
            "(a change every 4 s is 0.25).")
    if lateness and (statistics.median(lateness) > 0.5 or max(lateness) > 5):
        why.append(
            "- **Lateness.** On this two-CPU virtual machine a timerfd wakes a sleeping process "
            "0.05–0.2 ms after its deadline when the machine is idle, and later whenever the "
            "host or other work holds both CPUs; the load average is in the machine section.")
    if switch_cpu and max(switch_cpu) > 0.3:
        typical = sum(1 for cost in switch_cpu if cost <= 0.3)
        why.append(
            f"- **Worst client CPU per change.** {typical} of {len(switch_cpu)} changes cost "
            "≤ 0.3 ms; the others are outliers of the same work (one tick, one fill, one "
            "put, one flush): on a virtual machine a thread's CPU clock also runs while the "
            "host has taken its CPU away, and the first change runs its code for the first "
            "time.")
    if hour_measured and hour_measured[0] > 1000:
        why.append(
            "- **The hour.** Each countdown starts when the tick that arms it is handled, so "
            "every tick's lateness stays in the schedule; an hour sums 900 of them. A few "
            "ticks held up for tens of milliseconds while other work had both CPUs make most "
            "of the sum; the median tick is in the lateness row.")
    if (start_feh is not None and start_feh > 0.9) or (start_floor is not None and
                                                        start_floor > 0.7):
        fastest_feh = ratio(start_ms["slideshow"][1], start_ms["feh"][1])
        fastest_floor = ratio(start_ms["slideshow"][1], start_ms["floor"][1])
        why.append(
            "- **Start-up.** See the stages: decoding the sixteen pictures, on both CPUs, is "
            "the largest part, and the slideshow also takes its lock and sets its window's "
            "properties and icon; feh decodes one picture. Exec → main, "
            f"{fmt1(med(median_range(stages['exec → main'])), 2)} ms, is the kernel and the "
            "dynamic linker loading the program and its libraries, which the floor pays as "
            "well. The launcher "
            "itself captures the screen every millisecond and the X server answers it, so "
            "the two CPUs are not the slideshow's alone while it decodes. The spread of this "
            "run's start-ups (min–max in the table, and the box plot) shows other work on the "
            f"machine; the fastest start-ups, the least disturbed, compare at "
            f"{fmt1(fastest_feh, 2)}× feh's and {fmt1(fastest_floor, 2)}× the floor's.")

    # ------------------------------------------------------------ plot
    docs.mkdir(parents=True, exist_ok=True)
    data = results / "lateness.dat"
    # Timer 1's first tick shows picture 1 again and changes nothing: changes are the ticks
    # that painted, numbered like the screen's.
    series = [("slideshow, trace (painted − schedule)",
               list(enumerate([(t["painted"] - t["scheduled"]) / 1e6 for t in changes
                               if t["scheduled"] is not None], start=1)))]
    for name in ["slideshow", "feh", "nsxiv"]:
        series.append((f"{name}, screen", list(enumerate(screen[name], start=1))))
    with data.open("w") as out:
        for title, points in series:
            out.write(f'"{title}"\n')
            for x, y in points:
                out.write(f"{x} {y:.3f}\n")
            out.write("\n\n")
    plot = docs / "lateness.png"
    script = f"""
set terminal pngcairo size 900,520 font ',10'
set output '{plot}'
set title 'Lateness of each picture change over one cycle'
set xlabel 'change (one every 4 s)'
set ylabel 'lateness (ms)'
set key top left
set grid
plot for [i=0:{len(series) - 1}] '{data}' index i using 1:2 with linespoints title columnheader(1)
"""
    gnuplot = subprocess.run(["gnuplot"], input=script, text=True, capture_output=True)
    if gnuplot.returncode != 0:
        print("gnuplot failed:\n" + gnuplot.stderr, file=sys.stderr)

    # Start-up: a box per program over its rounds.
    box_data = results / "startup.dat"
    boxes = [(name, [ms for _, _, ms in startup.get(name, [])]) for name in STARTUP_SERIES]
    boxes = [(name, values) for name, values in boxes if values]
    with box_data.open("w") as out:
        for name, values in boxes:  # one data block per program
            out.write("".join(f"{value:.3f}\n" for value in values) + "\n\n")
    box_plot = docs / "startup.png"
    labels = ", ".join(f'"{name.replace("_1cpu", ", 1 CPU")}" {index}'
                       for index, (name, _) in enumerate(boxes))
    box_script = f"""
set terminal pngcairo size 900,520 font ',10'
set output '{box_plot}'
set title 'Start-up, exec to picture 1 on screen: {machine.get("runs", "?")} rounds'
set ylabel 'ms'
set style data boxplot
set style boxplot outliers pointtype 7
set style fill solid 0.3
set boxwidth 0.5
set xtics ({labels})
set xrange [-0.6:{len(boxes) - 0.4}]
set yrange [0:*]
set grid ytics
unset key
plot for [i=0:{len(boxes) - 1}] '{box_data}' index i using (i):1 with boxplot lc i + 1
"""
    gnuplot = subprocess.run(["gnuplot"], input=box_script, text=True, capture_output=True)
    if gnuplot.returncode != 0:
        print("gnuplot failed:\n" + gnuplot.stderr, file=sys.stderr)

    # ------------------------------------------------------------ the document
    idle_wait = ""
    if "idle_wait" in machine:
        idle_wait = ("\n  Each round, each cycle and the decoding benchmark first wait until both CPUs "
                     "have been\n  idle (" + machine["idle_wait"] + ").")
    document = f"""# Benchmarks

Generated by `./bench` (`./bench --hour` adds an hour-long run). Do not edit by hand: run it
again.

## Machine

- CPU: {machine.get('cpu_model', '?')}, {machine.get('cpus', '?')} cores
- Kernel: {machine.get('kernel', '?')}
- Date: {machine.get('date', '?')}, commit {machine.get('commit', '?')}
- Load average when the run began: {machine.get('load', '?')}

## Method

Everything runs on one private Xvfb (1280×800, 24 bits, 96 dpi, black root, no window
manager, `-noreset`: it keeps its state between clients, as a desktop's server does), one
measured program at a time. When run as root, every measured program runs as a
user of its own, so that its single-instance lock is its own.

- **Programs.** *slideshow*: the release build, which decodes the sixteen pictures on both
  CPUs into one block of memory in 2 MiB pages, puts picture 1 with `XPutImage`, then moves
  the pictures into pixmaps of the X server and frees its own copy: each later change is an
  `XCopyArea` within the server. *floor*: `benchmarks/floor.c`, a plain C
  program with no C++ runtime and the sixteen pictures built in as the slideshow's are; it
  decodes all sixteen with TurboJPEG on one thread into one block of 32-bit pixels whose
  pages it takes in one call (`MAP_POPULATE`), opens a bare Xlib
  window of the same size and place and puts picture 1 with one `XPutImage`, then, like the
  slideshow's cycle, wakes on a timerfd every 4 s to clear the last picture and put the next.
  *feh* `-D 4 -g {window} --image-bg black` and
  *nsxiv* `-b -S 4 -g {window}`, both given the sixteen picture files in order; they
  show each picture 1:1, centred in their window.
- **Start-up** (`slideshow_launcher startup`): the launcher forks, takes the time just before
  `execve` in the child, and captures picture 1's rectangle of the root window with
  `XShmGetImage` every 1 ms until every pixel equals TurboJPEG's default decoding of picture 1.
  The program is then asked to close (`WM_DELETE_WINDOW`). {machine.get('runs', '?')} rounds,
  each starting every program once, after one uncounted round; the slideshow and the floor
  also start under `taskset -c 0` (one CPU) in each round.{idle_wait}
- **Stages**: the same start-up of the trace build (`-DSLIDESHOW_TRACE=ON`), which records
  monotonic timestamps into a fixed array and writes them to standard error at exit.
- **Decode, warm**: Google Benchmark (`slideshow_decode_bench`), CPU time of decoding all
  sixteen pictures into one block of 32-bit pixels, 20 repetitions interleaved at random:
  the slideshow's decoder
  (header read, then `tjDecompress2` with its flags) against a bare `tjDecompress2` loop. The
  picture store line is the slideshow's whole path as at a start: sixteen X images and a new
  block of memory for them per iteration.
- **Decode, fresh** (`slideshow_decode_once`): one first pass per process, {machine.get('runs', '?')}
  processes each: the raw loop into freshly allocated memory against the slideshow's picture
  store, and the raw loop into the slideshow's block of memory, which asks for 2 MiB pages;
  process CPU time (page faults included) covering decoder handle, output memory and
  the sixteen decodes.
- **Cycle** (`slideshow_launcher cycle`): {machine.get('cycles', '?')} rounds of one run of
  68.5 s each of the slideshow, the floor and feh (nsxiv in the first round only), under
  `/usr/bin/time -v` for the peak resident set; medians over the rounds. The window is
  captured every 10 ms to time each change of picture. CPU time is the process's CPU clock
  (`clock_getcpuclockid`, which keeps the time of threads that have ended), read at the end;
  wake-ups are voluntary context switches from the first picture to the end. Resident memory
  per mapping is read from `/proc/<pid>/smaps` (and the totals from `smaps_rollup`) at the
  end. The X server's growth is Xvfb's `VmRSS`, sampled each second, peak minus before.
- **Timing**: a cycle of the trace build gives, per tick, when it was due (the timer's
  deadline), when it ran and when its paint was flushed; the launcher then looks at the
  screen only once a second, so that the machine stays idle. *Lateness* = flushed − due. The
  *accumulated delay* of tick n is flushed − (timer 1's start + n × 4 s): each countdown
  starts when the tick that arms it is handled, so every tick's lateness carries into all
  later ones. Unless `--hour` was given, the hour figure is estimated: the median
  accumulated delay plus the drift per tick (least-squares slope over the cycle, when
  positive) × 900 ticks.
  Screen polling gives each change's lateness against one change every 4 s from the first
  change, to ±10 ms.
- **Switch cost**: the trace build's process CPU time from a tick's start to its flushed paint,
  and the pixels it painted against the two pictures' rectangles.

Medians with min–max in brackets.

## Results

{chr(10).join(table)}

### Start-up stages of the trace build

{chr(10).join(stage_table)}

![Start-up of each program, box plot of the rounds](startup.png)
![Lateness of each change over one cycle](lateness.png)

### Resident memory per mapping at the end of a cycle

The program's own file is *executable*; file mappings count the pages mapped, which the
kernel maps around each page read (fault-around), so a library counts more than the code
run from it. Median over the cycles.

{chr(10).join(memory_table)}

{memory_note}

## Reading the figures

The cycle figures for CPU, wake-ups and memory are medians of {machine.get('cycles', '?')}
cycles of each program (nsxiv: one), the lateness figures come from one cycle, the start-up
and decoding figures from many. On the two-CPU virtual machine where these are measured,
other work on the machine moves every absolute figure (runs on 12 and 13 December 2026 differed
by up to 2.5 times), and a trivial process that only sleeps on a timerfd for 4 s at a time was
charged 0.05–0.6 ms of CPU per wake-up. The ratios, measured side by side in one run, move far
less. Compare programs within one run, and rerun on an idle machine when a verdict sits near
its limit.

## Goals

{chr(10).join(goals)}
{(chr(10) + "### Why" + chr(10) + chr(10) + chr(10).join(why) + chr(10)) if why else ""}"""
    (docs / "BENCHMARKS.md").write_text(document)
    print("\n".join(table))
    print()
    print("\n".join(stage_table))
    print()
    print("\n".join(memory_table))
    print()
    print("\n".join(goals))
    print(f"\nWrote {docs / 'BENCHMARKS.md'}, {plot} and {box_plot}")


if __name__ == "__main__":
    main()
