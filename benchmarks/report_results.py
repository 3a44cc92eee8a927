"""Reading the files ./bench writes into its results directory, and the figures drawn from them.

figures(results) returns one namespace with every figure the report quotes or judges.
"""

import json
import re
import statistics
import subprocess
from pathlib import Path
from types import SimpleNamespace

PROGRAMS = ["slideshow", "floor", "feh", "nsxiv"]
# Start-ups in the box plot, in its order: the programs, the trace build, both on one CPU.
STARTUP_SERIES = ["slideshow", "trace", "floor", "feh", "nsxiv", "slideshow_1cpu", "floor_1cpu"]
# Each program's own executable, as its mappings name it.
EXECUTABLES = {"slideshow": "slideshow", "floor": "slideshow_floor", "feh": "feh", "nsxiv": "nsxiv"}
TICK_NS = 4_000_000_000
CHANGES_PER_HOUR = 3600 // 4

# The traced start-up's stages: name, the mark it starts at and the one it ends at (None: the
# launcher's exec and on-screen times).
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


def median_range(values):
    """(median, min, max) of a list, or None."""
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def med(stat):
    return None if stat is None else stat[0]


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
        elif len(words) >= 6 and words[0] == "move":
            values = key_values(words[2:])
            entry = fresh.setdefault("move", {"client": [], "server": []})
            entry["client"].append(int(values["client_cpu_ns"]) / 1e6)
            entry["server"].append(int(values["server_cpu_ns"]) / 1e6)
    return fresh


def read_startup(results, file="startup.txt"):
    startup = {}
    for line in lines(results / file):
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
        elif words[0] in ("cycle", "cpu", "cpu_at_first", "cpu_at_second", "xserver",
                          "xserver_pixmaps", "changes"):
            cycle[words[0]] = dict(key_values(words[2:]))
        elif words[0] == "server_cpu":
            # Less what the server spent while the launcher looked at the screen.
            values = key_values(words[3:])
            cycle.setdefault("server_cpu_ns", 0)
            cycle["server_cpu_ns"] += int(values["total_ns"]) - int(values["in_looks_ns"])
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


def read_geometry(results):
    """What slideshow_geometry prints from the program's own layout, saved by ./bench or asked
    of the bench build: the client rectangle on the screen (x, y, width, height), each frame's
    rectangle in the client area clipped to it (left, top, right, bottom), and the pixels of
    the sixteen pictures as decoded, whole."""
    saved = results / "geometry.txt"
    if saved.exists():
        text = saved.read_text()
    else:
        root = Path(__file__).resolve().parent.parent
        program = root / "build/bench/tools/geometry/slideshow_geometry"
        text = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout
    rows = [line.split() for line in text.splitlines()]
    client = next(tuple(int(v) for v in words[1:5]) for words in rows if words[:1] == ["client"])
    rects, pixels = {}, 0
    for words in rows:
        if words[:1] == ["picture"]:
            frame, x, y, w, h = (int(v) for v in words[1:6])
            rects[frame] = (max(x, 0), max(y, 0), min(x + w, client[2]), min(y + h, client[3]))
            pixels += w * h
    return SimpleNamespace(client=client, rects=rects, decoded_pixels=pixels)


# ---------------------------------------------------------------- analysis


def area(rect):
    left, top, right, bottom = rect
    return max(0, right - left) * max(0, bottom - top)


def union_area(a, b):
    common = (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))
    return area(a) + area(b) - area(common)


def wakeup_rate(cycle, picture):
    """Voluntary context switches per second from the `picture` ("first" or "second") seen
    to the end of the cycle, or None when the cycle lacks the samples."""
    sample = f"cpu_at_{picture}"
    if "cpu" not in cycle or sample not in cycle or "cycle" not in cycle:
        return None
    seconds = (int(cycle["cycle"]["end_ns"]) - int(cycle["cycle"][f"{picture}_seen_ns"])) / 1e9
    switches = int(cycle["cpu"]["voluntary_switches"]) - int(cycle[sample]["voluntary_switches"])
    return switches / seconds if seconds > 0 else None


def first_marks(trace):
    """Each start-up mark's first (time, CPU); picture 16 decoded and the first paint by name."""
    marks = {}
    for mark, detail, when, cpu in trace:
        if mark == "picture_decoded" and detail == 16:
            marks.setdefault("decoded_16", (when, cpu))
        elif mark == "painted":
            marks.setdefault("first_paint", (when, cpu))
        else:
            marks.setdefault(mark, (when, cpu))
    return marks


def startup_stages(results, startup, name="trace", prefix="startup-trace"):
    """Per stage, the list of its durations in ms over the traced start-ups of `name`, whose
    traces are the files `prefix`-<round>.1."""
    stages = {stage: [] for stage, _, _ in STAGES}
    for index, (exec_ns, seen_ns, _) in enumerate(startup.get(name, []), start=1):
        marks = first_marks(read_trace(results / f"{prefix}-{index}.1"))
        if "first_paint" not in marks:
            continue
        times = {key: value[0] for key, value in marks.items()}
        for stage, begin, end in STAGES:
            start = exec_ns if begin is None else times.get(begin)
            finish = seen_ns if end is None else times.get(end)
            if start is not None and finish is not None:
                stages[stage].append((finish - start) / 1e6)
    return stages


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
        tick["scheduled"] = None if start is None else start + number * TICK_NS
    return ticks


def screen_lateness(cycle):
    """Each change after the first picture: its lateness in ms against one change every 4 s
    from the first change."""
    seen = [when for _, when in cycle["seen"][1:]]
    if not seen:
        return []
    return [(when - (seen[0] + i * TICK_NS)) / 1e6 for i, when in enumerate(seen)]


def least_squares_slope(values):
    """The slope of values over 1, 2, 3, ...: a trend that one outlier does not make."""
    numbers = list(range(1, len(values) + 1))
    mean_x = statistics.mean(numbers)
    mean_y = statistics.mean(values)
    return sum((x - mean_x) * (y - mean_y) for x, y in zip(numbers, values)) / \
        sum((x - mean_x) ** 2 for x in numbers)


# ---------------------------------------------------------------- figures


def decode_figures(results):
    decode = read_decode(results)
    fresh = read_fresh(results)
    return {
        "decode_repetitions": len(decode.get("BM_RawTjDecompress2", {}).get("cpu", [])),
        "raw_warm": median_range(decode.get("BM_RawTjDecompress2", {}).get("cpu", [])),
        "ours_warm": median_range(decode.get("BM_SlideshowDecoder", {}).get("cpu", [])),
        "store_warm": median_range(decode.get("BM_SlideshowPictureStore", {}).get("cpu", [])),
        "raw_fresh": median_range(fresh.get("raw", {}).get("cpu", [])),
        "ours_fresh": median_range(fresh.get("slideshow", {}).get("cpu", [])),
        "raw_huge_fresh": median_range(fresh.get("raw-huge", {}).get("cpu", [])),
        "raw_fresh_wall": median_range(fresh.get("raw", {}).get("wall", [])),
        "ours_fresh_wall": median_range(fresh.get("slideshow", {}).get("wall", [])),
        # Moving the sixteen pictures into the X server's pixmaps: this process's CPU and the
        # server's.
        "move_client": median_range(fresh.get("move", {}).get("client", [])),
        "move_server": median_range(fresh.get("move", {}).get("server", [])),
    }


def startup_figures(results):
    startup = read_startup(results)
    return {
        "startup": startup,
        "start_ms": {name: median_range([ms for _, _, ms in startup.get(name, [])])
                     for name in STARTUP_SERIES},
        "stages": startup_stages(results, startup),
    }


def medians_per_key(dicts):
    """Each key's median over a list of {key: kB} dictionaries."""
    values = {}
    for entries in dicts:
        for key, kb in entries.items():
            values.setdefault(key, []).append(kb)
    return {key: median_of(kbs) for key, kbs in values.items()}


def switches_after_first(cycle):
    """Voluntary context switches from the first picture seen to the end of the cycle."""
    if "cpu" not in cycle or "cpu_at_first" not in cycle:
        return None
    return int(cycle["cpu"]["voluntary_switches"]) - \
        int(cycle["cpu_at_first"]["voluntary_switches"])


def cycle_seconds(cycle):
    """How long the launcher ran the program, from its exec to the end of the cycle."""
    if "cycle" not in cycle:
        return None
    return (int(cycle["cycle"]["end_ns"]) - int(cycle["cycle"]["exec_ns"])) / 1e9


def cpu_ms_at(cycles, sample):
    return median_of([int(c[sample]["total_ns"]) / 1e6 for c in cycles if sample in c])


def program_cycle_figures(name, cycles):
    """One program's medians over its rounds of cycles."""
    grown = [int(c["xserver"]["rss_peak_kb"]) - int(c["xserver"]["rss_before_kb"])
             for c in cycles if "xserver" in c]
    grown_anon = [int(c["xserver"].get("anon_peak_kb", 0))
                  - int(c["xserver"].get("anon_before_kb", 0)) for c in cycles if "xserver" in c]
    cpus = [int(c["cpu"]["total_ns"]) / 1e6 for c in cycles if "cpu" in c]
    # The program's own file is "executable".
    mappings = [{"executable" if kind == EXECUTABLES[name] else kind: kb
                 for kind, kb in c.get("mapping", {}).items()} for c in cycles]
    return {
        "rss": median_of([c.get("peak_rss_kb") for c in cycles]),
        "xgrowth": median_of(grown) if grown else None,
        "xanon": median_of(grown_anon) if grown else None,
        # What the X server holds in pixmaps for the program at the end (X-Resource).
        "xpixmaps": median_of([int(c["xserver_pixmaps"]["bytes"]) for c in cycles
                               if "xserver_pixmaps" in c]),
        "cpu_ms": median_of(cpus),
        "cpu_range": median_range(cpus),
        "wakeups": median_of([wakeup_rate(c, "first") for c in cycles]),
        "wakeups_from_second": median_of([wakeup_rate(c, "second") for c in cycles]),
        "switches_after_first": median_of([switches_after_first(c) for c in cycles]),
        "mappings": medians_per_key(mappings),
        "rollups": medians_per_key([c.get("rollup", {}) for c in cycles]),
        # CPU from the first picture on: the wake-ups and changes alone.
        "cpu_after_first": median_of([
            (int(c["cpu"]["total_ns"]) - int(c["cpu_at_first"]["total_ns"])) / 1e6
            for c in cycles if "cpu" in c and "cpu_at_first" in c]),
        "cpu_at_first": cpu_ms_at(cycles, "cpu_at_first"),
    }


def cycle_figures(rounds):
    """Per figure, each program's value; the X server's figures only where it was sampled."""
    per_program = {name: program_cycle_figures(name, rounds[name]) for name in PROGRAMS}
    figures = {key: {name: per_program[name][key] for name in PROGRAMS}
               for key in per_program["slideshow"]}
    for key in ("xgrowth", "xanon", "xpixmaps"):
        figures[key] = {name: value for name, value in figures[key].items() if value is not None}
    figures["cycle_count"] = max((len(rounds[name]) for name in PROGRAMS), default=0)
    figures["cycle_seconds"] = median_of(
        [cycle_seconds(c) for name in PROGRAMS for c in rounds[name]])
    return figures


def wake_delays(ticks):
    """How long after its deadline each tick ran, in ms: the timer's own wake-up."""
    return [(t["run"] - t["due"]) / 1e6 for t in ticks if "run" in t]


def hour_measured(results):
    """The accumulated delay of the last tick of an hour's run, in ms, its ticks and each
    tick's wake-up delay; or None."""
    ticks = tick_analysis(read_trace(results / "hour-trace.stderr"))
    if not ticks:
        return None
    last = [t for t in ticks if "run" in t and t["scheduled"] is not None][-1]
    return (last.get("painted", last["run"]) - last["scheduled"]) / 1e6, len(ticks), \
        wake_delays(ticks)


def timing_figures(results, rects):
    """The trace build's ticks over one cycle, and the hour, measured or estimated."""
    ticks = tick_analysis(read_trace(results / "cycle-trace.stderr"))
    changes = [t for t in ticks if "painted" in t]
    accumulated = [(t.get("painted", t.get("run")) - t["scheduled"]) / 1e6 for t in ticks
                   if t["scheduled"] is not None and "run" in t]
    two_rects = []
    previous = 1
    for tick in ticks:
        frame = tick["timer"]
        if "painted" in tick:
            two_rects.append(tick["pixels"] == union_area(rects[previous], rects[frame]))
        previous = frame
    # An hour adds 900 ticks of the drift to the lateness a tick has anyway.
    drift_per_tick = least_squares_slope(accumulated) if len(accumulated) >= 2 else None
    hour_estimate = None if drift_per_tick is None else \
        statistics.median(accumulated) + max(drift_per_tick, 0) * CHANGES_PER_HOUR
    return {
        "ticks": ticks,
        "changes": changes,
        "lateness": [(t["painted"] - t["due"]) / 1e6 for t in changes],
        "wake_delays": wake_delays(ticks),
        "early": sum(1 for t in ticks if "run" in t and t["run"] < t["due"]),
        "switch_cpu": [(t["painted_cpu"] - t["run_cpu"]) / 1e6 for t in changes],
        "two_rects": two_rects,
        "drift_per_tick": drift_per_tick,
        "hour_estimate": hour_estimate,
        "hour_measured": hour_measured(results),
    }


def screen_figures(rounds):
    """Lateness of each change on the screen over the first round, and the drift per change,
    the median over the rounds."""
    screen = {}
    drift_screen = {}
    for name in ["slideshow", "feh", "nsxiv"]:
        screen[name] = screen_lateness(rounds[name][0] if rounds[name] else {"seen": []})
        drifts = []
        for cycle in rounds[name]:
            late = screen_lateness(cycle)
            if len(late) >= 2:
                drifts.append((late[-1] - late[0]) / (len(late) - 1))
        if drifts:
            drift_screen[name] = statistics.median(drifts)
    return {"screen": screen, "drift_screen": drift_screen}


def comparisons(f):
    """The figures the goals judge, as ratios and extremes of the others."""
    return {
        "start_feh": ratio(med(f.start_ms["slideshow"]), med(f.start_ms["feh"])),
        "start_floor": ratio(med(f.start_ms["slideshow"]), med(f.start_ms["floor"])),
        "start_one_cpu": ratio(med(f.start_ms["slideshow_1cpu"]), med(f.start_ms["floor_1cpu"])),
        "decode_warm_ratio": ratio(med(f.ours_warm), med(f.raw_warm)),
        "rss_ratio": ratio(f.rss["slideshow"], f.rss["floor"]),
        "cpu_floor": ratio(f.cpu_ms["slideshow"], f.cpu_ms["floor"]),
        "cpu_feh": ratio(f.cpu_ms["slideshow"], f.cpu_ms["feh"]),
        "lateness_median": statistics.median(f.lateness) if f.lateness else None,
        "lateness_worst": max(f.lateness) if f.lateness else None,
        "switch_cpu_median": statistics.median(f.switch_cpu) if f.switch_cpu else None,
        "switch_cpu_worst": max(f.switch_cpu) if f.switch_cpu else None,
        "hour": f.hour_measured[0] if f.hour_measured else f.hour_estimate,
    }


def figures(results):
    """Every figure of one run of ./bench, from its results directory."""
    rounds = {name: read_cycles(results, name) for name in PROGRAMS}
    geometry = read_geometry(results)
    f = SimpleNamespace(machine=read_machine(results), geometry=geometry)
    for part in (decode_figures(results), startup_figures(results), cycle_figures(rounds),
                 timing_figures(results, geometry.rects), screen_figures(rounds)):
        vars(f).update(part)
    vars(f).update(comparisons(f))
    return f
