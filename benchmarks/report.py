#!/usr/bin/python3
"""Turn the results of ./bench into one table on standard output, docs/BENCHMARKS.md and the
plots docs/lateness.png and docs/startup.png.

usage: report.py RESULTS_DIR DOCS_DIR
"""

import sys
from dataclasses import dataclass
from pathlib import Path
from string import Template
from typing import Callable

from report_plots import plot_lateness, plot_startup
from report_results import (CHANGES_PER_HOUR, PROGRAMS, STAGES, STARTUP_SERIES, figures,
                            key_values, lines, med, median_of, median_range, ratio, read_cycles,
                            read_startup, startup_stages)

TEMPLATE = Path(__file__).resolve().parent / "report_template.md"


def fmt(stat, digits=1, unit=""):
    """'median (min–max)' of a median_range."""
    if stat is None:
        return "–"
    middle, low, high = stat
    return f"{middle:.{digits}f}{unit} ({low:.{digits}f}–{high:.{digits}f})"


def fmt1(value, digits=1, unit=""):
    return "–" if value is None else f"{value:.{digits}f}{unit}"


# ---------------------------------------------------------------- the goals


@dataclass(frozen=True)
class Goal:
    """A figure of the slideshow's and the most it may be; lower is better."""

    label: str  # {limit} is the limit, {seconds} the limit in seconds
    value: Callable  # the figures of a run -> the value, or None when not measured
    limit: float
    unit: str = ""
    digits: int = 2

    def missed(self, f):
        value = self.value(f)
        return value is not None and value > self.limit

    def quoted_limit(self):
        """The limit as the results table quotes it."""
        return f"{self.limit:.2f}" if self.unit == "×" else f"{self.limit:g}"

    def line(self, f, suffix=""):
        text = self.label.format(limit=self.limit, seconds=self.limit / 1000) + suffix
        value, limit, unit, digits = self.value(f), self.limit, self.unit, self.digits
        if value is None:
            return f"- {text}: not measured"
        if value <= limit:
            return f"- {text}: **met**, {value:.{digits}f}{unit} (limit {limit:.{digits}f}{unit})"
        return (f"- {text}: **missed** by {value - limit:.{digits}f}{unit}: "
                f"{value:.{digits}f}{unit} against {limit:.{digits}f}{unit}")


GOALS = {
    "start_feh": Goal("Start-up ≤ {limit:g} × feh's median", lambda f: f.start_feh, 0.6, "×"),
    "start_floor": Goal(
        "Start-up ≤ {limit:g} × the floor's median (the floor decodes on one thread)",
        lambda f: f.start_floor, 0.7, "×"),
    "decode": Goal("Decode (warm, CPU) ≤ {limit:.2f} × raw tjDecompress2",
                   lambda f: f.decode_warm_ratio, 1.05, "×", 3),
    "rss": Goal("Peak RSS ≤ {limit:.2f} × the floor's (plain C)", lambda f: f.rss_ratio, 0.6,
                "×", 3),
    "cpu_floor": Goal("CPU over a whole cycle ≤ {limit:.2f} × the floor's cycle",
                      lambda f: f.cpu_floor, 0.8, "×", 3),
    "cpu_feh": Goal("CPU over a whole cycle ≤ {limit:.2f} × feh's", lambda f: f.cpu_feh, 0.3,
                    "×", 3),
    "wakeups": Goal("Wake-ups ≤ {limit:g}/s after the first picture",
                    lambda f: f.wakeups["slideshow"], 0.5, "/s"),
    "lateness_median": Goal("Median lateness per change ≤ {limit:g} ms",
                            lambda f: f.lateness_median, 0.5, " ms", 3),
    "lateness_worst": Goal("Worst lateness per change ≤ {limit:g} ms",
                           lambda f: f.lateness_worst, 5, " ms", 3),
    "hour": Goal("Accumulated delay over one hour ≤ {seconds:g} s", lambda f: f.hour, 1000,
                 " ms"),
    "switch_median": Goal("Client CPU per change ≤ {limit:g} ms (median)",
                          lambda f: f.switch_cpu_median, 0.3, " ms", 3),
    "switch_worst": Goal("Client CPU per change ≤ {limit:g} ms (worst)",
                         lambda f: f.switch_cpu_worst, 0.3, " ms", 3),
}


def goal(key):
    """The limit of a goal as the table quotes it."""
    return GOALS[key].quoted_limit()


def missed(f, *keys):
    return any(GOALS[key].missed(f) for key in keys)


# ---------------------------------------------------------------- the results table


def row(figure, values, note=""):
    return [figure] + [values.get(name, "–") for name in PROGRAMS] + [note]


def startup_and_decode_rows(f):
    return [
        row("Start-up, exec → picture 1 on screen (ms)",
            {name: fmt(f.start_ms[name]) for name in PROGRAMS},
            f"slideshow/feh {fmt1(f.start_feh, 2)} (goal ≤ {goal('start_feh')}); slideshow/floor "
            f"{fmt1(f.start_floor, 2)} (goal ≤ {goal('start_floor')}); trace build "
            f"{fmt(f.start_ms['trace'])}"),
        row("Start-up on one CPU, `taskset -c 0` (ms)",
            {"slideshow": fmt(f.start_ms["slideshow_1cpu"]),
             "floor": fmt(f.start_ms["floor_1cpu"])},
            f"slideshow/floor {fmt1(f.start_one_cpu, 2)}: with one CPU the slideshow decodes on "
            "its one thread, as before it had threads"),
        row("Decode 16, warm, CPU (ms)",
            {"slideshow": fmt(f.ours_warm, 2), "floor": fmt(f.raw_warm, 2) + " raw tjDecompress2"},
            f"slideshow/raw {fmt1(f.decode_warm_ratio, 3)} (goal ≤ {goal('decode')}); "
            f"whole picture store with a new block {fmt(f.store_warm, 2)}"),
        row("Decode 16, first pass in a fresh process, CPU (ms)",
            {"slideshow": fmt(f.ours_fresh, 2), "floor": fmt(f.raw_fresh, 2) + " raw"},
            f"slideshow/raw {fmt1(ratio(med(f.ours_fresh), med(f.raw_fresh)), 3)}; "
            f"slideshow fresh/warm {fmt1(ratio(med(f.ours_fresh), med(f.ours_warm)), 2)}; "
            f"raw loop into 2 MiB pages {fmt(f.raw_huge_fresh, 2)}; "
            f"wall: slideshow {fmt(f.ours_fresh_wall, 2)}, raw {fmt(f.raw_fresh_wall, 2)}"),
        row("Moving the sixteen pictures into the X server's pixmaps, CPU (ms): "
            "the program / the server",
            {"slideshow": f"{fmt(f.move_client, 2)} / {fmt(f.move_server, 2)}"},
            "as the slideshow does once picture 1 is on the screen: each picture put into a "
            "pixmap of its own through the connection, then a round trip; after the fresh "
            "decode above, in the same processes; the server's from its threads' schedstat"),
    ]


def cycle_rows(f):
    return [
        row("Peak resident set over the run (MB)",
            {name: fmt1(None if f.rss[name] is None else f.rss[name] / 1024, 2)
             for name in PROGRAMS},
            f"slideshow/floor {fmt1(f.rss_ratio, 3)} (goal ≤ {goal('rss')}); decoded pixels "
            f"{f.geometry.decoded_pixels * 4 / 1e6:.2f} MB; median of {f.cycle_count} cycles "
            "(`/usr/bin/time -v`); per mapping below"),
        row("X server's memory for the program at the end: pixmaps (MB)",
            {name: fmt1(f.xpixmaps[name] / 1e6, 2) for name in f.xpixmaps},
            "what the server holds in pixmaps for the program's connection (X-Resource); "
            "Xvfb's resident growth over the run, all / private: " + ", ".join(
                f"{name} {fmt1(f.xgrowth[name] / 1024, 2)} / {fmt1(f.xanon[name] / 1024, 2)} MB"
                for name in f.xgrowth) + " (the server reuses memory its clients freed, and "
            "maps the launcher's captures)"),
        row(f"CPU over a whole cycle of {fmt1(f.cycle_seconds)} s, user+sys (ms)",
            {name: fmt(f.cpu_range[name]) for name in PROGRAMS},
            f"slideshow/floor {fmt1(f.cpu_floor, 3)} (goal ≤ {goal('cpu_floor')}), slideshow/feh "
            f"{fmt1(f.cpu_feh, 3)} (goal ≤ {goal('cpu_feh')}); median of {f.cycle_count} cycles "
            "each (nsxiv: one), start-up included; after the first picture: slideshow "
            f"{fmt1(f.cpu_after_first['slideshow'])}, floor {fmt1(f.cpu_after_first['floor'])}, "
            f"feh {fmt1(f.cpu_after_first['feh'])}"),
        row("Wake-ups per second after the first picture",
            {name: fmt1(f.wakeups[name], 2) for name in PROGRAMS},
            f"goal ≤ {goal('wakeups')} /s; from the second picture on: " + ", ".join(
                f"{name} {fmt1(f.wakeups_from_second[name], 2)}" for name in PROGRAMS)),
    ]


def hour_row(f):
    values = {"slideshow": fmt1(f.hour_estimate, 2) + " est."}
    for name in ["feh", "nsxiv"]:
        if name in f.drift_screen:
            values[name] = fmt1(f.drift_screen[name] * CHANGES_PER_HOUR, 0) + " est."
    note = (f"estimated: median lateness + drift per tick ({fmt1(f.drift_per_tick, 4)} ms, "
            f"least squares over the cycle) × {CHANGES_PER_HOUR} ticks (goal ≤ {goal('hour')})")
    if f.hour_measured:
        values["slideshow"] = f"{f.hour_measured[0]:.2f} measured"
        note = f"measured over {f.hour_measured[1]} ticks (./bench --hour); peers estimated"
    return row("Accumulated delay over one hour (ms)", values, note)


def timing_rows(f):
    return [
        row("Lateness per change, trace: median / worst (ms)",
            {"slideshow": f"{fmt1(f.lateness_median, 3)} / {fmt1(f.lateness_worst, 3)}"},
            f"painted − due, {len(f.lateness)} changes (goal ≤ {goal('lateness_median')} / "
            f"≤ {goal('lateness_worst')}); early ticks: {f.early}"),
        row("Drift per change, screen polls every 10 ms (ms)",
            {name: fmt1(f.drift_screen.get(name), 2) for name in ["slideshow", "feh", "nsxiv"]},
            "last change's lateness / 15, against one change every 4 s from the first"),
        row("Accumulated over the cycle, screen (ms)",
            {name: fmt1(late[-1] if late else None, 0) for name, late in f.screen.items()},
            "the 16th change against the 1st; ±10 ms polling"),
        hour_row(f),
        row("Client CPU per change: median / worst (ms)",
            {"slideshow": f"{fmt1(f.switch_cpu_median, 3)} / {fmt1(f.switch_cpu_worst, 3)}"},
            f"tick to flushed paint (goal ≤ {goal('switch_worst')}); drew exactly the two "
            f"pictures' rectangles, each pixel once, in {sum(f.two_rects)} of "
            f"{len(f.two_rects)} changes"),
    ]


def results_table(f):
    rows = startup_and_decode_rows(f) + cycle_rows(f) + timing_rows(f)
    header = ["Figure"] + PROGRAMS + ["Ratio, goal, notes"]
    table = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    return table + ["| " + " | ".join(r) + " |" for r in rows]


def stage_table(f):
    table = ["| Stage | median (min–max) ms |", "|---|---|"]
    for name, _, _ in STAGES:
        table.append(f"| {name} | {fmt(median_range(f.stages[name]), 2)} |")
    return table


# ---------------------------------------------------------------- resident memory


def ours(f, kind):
    """Whether the slideshow or the floor maps this kind of memory."""
    return bool(f.mappings["slideshow"].get(kind) or f.mappings["floor"].get(kind))


def memory_table(f):
    """Resident memory per mapping at the end of a cycle, largest first."""
    mappings = f.mappings
    kinds = sorted({kind for name in PROGRAMS for kind in mappings[name]},
                   key=lambda kind: -max(mappings[name].get(kind) or 0 for name in PROGRAMS))
    table = ["| Mapping (kB resident) | " + " | ".join(PROGRAMS) + " |",
             "|---|" + "---|" * len(PROGRAMS)]
    for kind in kinds:
        if not ours(f, kind):
            continue
        label = {"[anon]": "[anon] (the floor's and viewers' pictures are here)"}.get(kind, kind)
        table.append(f"| {label} | " + " | ".join(
            fmt1(mappings[name].get(kind), 0) for name in PROGRAMS) + " |")
    # The viewers' own libraries, which neither the slideshow nor the floor loads, as one row.
    others = {name: sum(kb or 0 for kind, kb in mappings[name].items() if not ours(f, kind))
              for name in PROGRAMS}
    table.append("| other files and mappings, together | " + " | ".join(
        fmt1(others[name], 0) for name in PROGRAMS) + " |")
    for field in ["Rss", "Pss", "Shared_Clean", "Private_Clean", "Private_Dirty", "Anonymous"]:
        table.append(f"| *smaps_rollup {field}* | " + " | ".join(
            fmt1(f.rollups[name].get(field), 0) for name in PROGRAMS) + " |")
    return table


def memory_note(f):
    """Where the slideshow's resident memory differs from the floor's, largest first."""
    ours_kb, floor_kb = f.mappings["slideshow"], f.mappings["floor"]
    if not ours_kb or not floor_kb:
        return ""
    differences = sorted(
        ((kind, (ours_kb.get(kind) or 0) - (floor_kb.get(kind) or 0))
         for kind in set(ours_kb) | set(floor_kb) if kind != "[anon]"),
        key=lambda item: -abs(item[1]))
    return (
        "Against the floor, at the end of a cycle: anonymous memory (the floor's pictures; "
        f"the slideshow's are in the X server by then) {ours_kb.get('[anon]') or 0} kB against "
        f"{floor_kb.get('[anon]') or 0} kB; "
        + ", ".join(f"{kind} {kb:+.0f} kB" for kind, kb in differences if abs(kb) >= 32) + ".")


# ---------------------------------------------------------------- verdicts


def goal_lines(f):
    lines = [GOALS[key].line(f) for key in ["start_feh", "start_floor", "decode", "rss",
                                            "cpu_floor", "cpu_feh", "wakeups", "lateness_median",
                                            "lateness_worst"]]
    lines.append(f"- No early tick: {'**met**' if f.early == 0 and f.ticks else '**missed**'} "
                 f"({f.early} of {len(f.ticks)} ticks ran before they were due)")
    lines.append(GOALS["hour"].line(f, "" if f.hour_measured else " (estimated)"))
    if not f.hour_measured:
        lines.append("  - Not measured in this run: `./bench --hour` measures it.")
    lines += [GOALS["switch_median"].line(f), GOALS["switch_worst"].line(f)]
    lines.append(f"- Only the two rectangles painted, each pixel once: "
                 f"{'**met**' if f.two_rects and all(f.two_rects) else '**missed**'} "
                 f"({sum(f.two_rects)} of {len(f.two_rects)} changes)")
    lines.append(f"- First decode in a fresh process: {fmt1(med(f.ours_fresh), 2)} ms CPU against "
                 f"{fmt1(med(f.ours_warm), 2)} ms warm "
                 f"({fmt1(ratio(med(f.ours_fresh), med(f.ours_warm)), 2)}×); the raw loop in a "
                 f"fresh process takes {fmt1(med(f.raw_fresh), 2)} ms "
                 f"({fmt1(ratio(med(f.raw_fresh), med(f.raw_warm)), 2)}× its warm figure)")
    return lines


def minus(a, b):
    return None if a is None or b is None else a - b




def why_cpu(f):
    first, floor_first = f.cpu_at_first["slideshow"], f.cpu_at_first["floor"]
    floor_after, floor_wakeups = f.cpu_after_first["floor"], f.switches_after_first["floor"]
    return (
        "- **CPU over a cycle.** Both the slideshow and the floor decode all sixteen "
        "pictures when they start, feh one at each change. At its first picture the "
        f"slideshow had used {fmt1(first)} ms (the floor {fmt1(floor_first)} ms), and "
        f"{fmt1(minus(f.cpu_ms['slideshow'], first))} ms over the wake-ups after it (the "
        f"floor {fmt1(minus(f.cpu_ms['floor'], floor_first))} ms). The floor, which at each "
        "wake-up only clears one picture and puts the next, was charged "
        f"{fmt1(ratio(floor_after, floor_wakeups), 2)} ms of CPU a wake-up in this run "
        f"({fmt1(floor_after)} ms over {fmt1(floor_wakeups, 0)}); the ticks' own work is in "
        "the client-CPU row.")


def why_wakeups(f):
    return (
        "- **Wake-ups.** Counted from the first picture, they include the waits of the "
        "one move of the sixteen pictures into the X server's pixmaps, just after picture "
        "1 is painted: each time the connection's buffer is full, the program sleeps until "
        "the server has read it. From the second picture on, when only ticks wake it, the "
        f"slideshow wakes {fmt1(f.wakeups_from_second['slideshow'], 2)} times a second "
        "(a change every 4 s is 0.25).")


def why_lateness(f):
    return (
        "- **Lateness.** A change is late by the timer's wake-up after its deadline, then by the "
        f"tick's work and paint. In this run the ticks ran {fmt(median_range(f.wake_delays), 3)} "
        "ms after their deadlines (median, min–max); the load average when the run began is "
        "under Machine.")


def why_switch_cpu(f):
    limit = GOALS["switch_worst"].limit
    typical = sum(1 for cost in f.switch_cpu if cost <= limit)
    return (
        f"- **Worst client CPU per change.** {typical} of {len(f.switch_cpu)} changes cost "
        f"≤ {limit:g} ms; the others are outliers of the same work (one tick, one fill, one "
        "put, one flush): on a virtual machine a thread's CPU clock also runs while the "
        "host has taken its CPU away, and the first change runs its code for the first "
        "time.")


def why_hour(f):
    delays = sorted(f.hour_measured[2], reverse=True)
    latest = delays[:5]
    share = ratio(sum(latest), sum(delays))
    return (
        "- **The hour.** Each countdown starts when the tick that arms it is handled, so "
        f"every tick's lateness stays in the schedule; an hour sums {CHANGES_PER_HOUR} of them. "
        f"In this run the {len(latest)} latest ticks ran {fmt1(min(latest, default=None))}–"
        f"{fmt1(max(latest, default=None))} ms after their deadlines, "
        f"{fmt1(None if share is None else 100 * share, 0)}% of the {fmt1(sum(delays))} ms that "
        f"the wake-ups of all {len(delays)} ticks took; the median tick is in the lateness row.")


def why_startup(f):
    fastest_feh = ratio(f.start_ms["slideshow"][1], f.start_ms["feh"][1])
    fastest_floor = ratio(f.start_ms["slideshow"][1], f.start_ms["floor"][1])
    return (
        "- **Start-up.** See the stages: decoding the sixteen pictures, on both CPUs, is "
        "the largest part, and the slideshow also takes its lock and sets its window's "
        "properties and icon; feh decodes one picture. Exec → main, "
        f"{fmt1(med(median_range(f.stages['exec → main'])), 2)} ms, is the kernel and the "
        "dynamic linker loading the program and its libraries, which the floor pays as "
        "well. The launcher itself captures the screen every millisecond and the X server "
        "answers it, so the two CPUs are not the slideshow's alone while it decodes. The "
        "spread of this run's start-ups (min–max in the table, and the box plot) shows other "
        "work on the machine; the fastest start-ups, the least disturbed, compare at "
        f"{fmt1(fastest_feh, 2)}× feh's and {fmt1(fastest_floor, 2)}× the floor's.")


def why_rss(f):
    pixmaps = f.xpixmaps.get("slideshow")
    return (
        "- **Peak resident set.** The slideshow decodes its sixteen pictures into 2 MiB pages "
        "of its own and holds them until picture 1 is on the screen; then it moves them into "
        "pixmaps of the X server (which holds "
        f"{fmt1(None if pixmaps is None else pixmaps / 1e6, 2)} MB of them for it at the end) "
        "and frees its copy. So its peak is its libraries and all sixteen pictures, "
        f"{f.geometry.decoded_pixels * 4 / 1e6:.2f} MB. Sending each picture to the server as it "
        "is decoded, from one reused buffer, would keep the peak near its libraries alone, but "
        "puts the server's work of taking the pictures before picture 1, while both CPUs are "
        f"decoding: in this run {fmt1(med(f.move_server), 1)} ms of the server's CPU (the move "
        "row), and more when its memory for the pixmaps is new (page faults); decoding into "
        "small reused buffers of 4 KiB pages is also slower at a start than into the block of "
        "2 MiB pages. Measured once (BENCHMARK_NOTES.md, when the pictures go to the X "
        "server), pictures sent before the first shows lengthen the start-up past its goal "
        "long before the peak comes near its own. The start-up goal is kept: the pictures "
        "reach the server after picture 1.")


# Why a goal is missed, where the cause is known: the goals each explanation is for.
WHY = [
    (("rss",), why_rss),
    (("cpu_feh", "cpu_floor"), why_cpu),
    (("wakeups",), why_wakeups),
    (("lateness_median", "lateness_worst"), why_lateness),
    (("switch_worst",), why_switch_cpu),
    (("hour",), lambda f: why_hour(f) if f.hour_measured else None),
    (("start_feh", "start_floor"), why_startup),
]


def why_lines(f):
    lines = [explain(f) for keys, explain in WHY if missed(f, *keys)]
    return [line for line in lines if line]


# ---------------------------------------------------------------- on a Wayland desktop


def sway_table(results):
    """The Wayland program beside the X11 program through XWayland on one headless sway, as
    ratios: start-up from exec to picture 1 on the output, peak memory of the program with
    what its server grew by (sway, which maps the Wayland program's buffers; XWayland, which
    holds the X11 program's pixmaps and window), and CPU per cycle."""
    if not (results / "startup-sway.txt").exists():
        return []
    startup = {}
    for line in lines(results / "startup-sway.txt"):
        words = line.split()
        if words and words[0] == "startup":
            startup.setdefault(words[1], []).append(float(key_values(words[3:])["ms"]))
    figures = {}
    for name in ("wayland", "xwayland"):
        cycles = read_cycles(results, name)
        memory = [c["peak_rss_kb"] + int(c["xserver"]["rss_peak_kb"])
                  - int(c["xserver"]["rss_before_kb"])
                  for c in cycles if "peak_rss_kb" in c and "xserver" in c]
        figures[name] = {
            "start": median_of(startup.get(name, [])),
            "memory": median_of(memory) / 1024 if memory else None,
            "cpu": median_of([int(c["cpu"]["total_ns"]) / 1e6 for c in cycles if "cpu" in c]),
            "cpu_servers": median_of([(int(c["cpu"]["total_ns"]) + c["server_cpu_ns"]) / 1e6
                                      for c in cycles if "cpu" in c and "server_cpu_ns" in c]),
        }
    rows = ["| on a headless sway | Wayland program | X11 program through XWayland | ratio |",
            "|---|---|---|---|"]
    for key, label, unit in (("start", "start-up, exec to picture 1 on the output", " ms"),
                             ("memory", "peak memory, the program's and its server's growth",
                              " MiB"),
                             ("cpu", "CPU per cycle of 68.5 s, the program's", " ms"),
                             ("cpu_servers", "CPU per cycle, the program's and its servers' "
                              "(sway; XWayland)", " ms")):
        ours, theirs = figures["wayland"][key], figures["xwayland"][key]
        rows.append(f"| {label} | {fmt1(ours, 1, unit)} | {fmt1(theirs, 1, unit)} | "
                    f"{fmt1(ratio(ours, theirs), 2)} |")
        if key == "start" and "baseline" in startup:
            base = median_of(startup["baseline"])
            rows.append(f"| start-up of BENCH_BASELINE's program | {fmt1(base, 1, unit)} | | |")
    return rows


def mutter_table(results):
    """Start-ups on a headless Mutter, where the program draws its own frame: from exec to
    picture 1 on the output, and the traced start-ups' stages."""
    if not (results / "startup-mutter.txt").exists():
        return []
    startup = read_startup(results, "startup-mutter.txt")
    rows = ["| on a headless Mutter | median (min–max) ms |", "|---|---|",
            f"| start-up, exec to picture 1 on the output | "
            f"{fmt(median_range([run[2] for run in startup.get('mutter', [])]), 1)} |"]
    if "mutter_baseline" in startup:
        rows.append(f"| start-up of BENCH_BASELINE's program | "
                    f"{fmt(median_range([run[2] for run in startup['mutter_baseline']]), 1)} |")
    stages = startup_stages(results, startup, "mutter_trace", "startup-mutter-trace")
    for name, _, _ in STAGES:
        rows.append(f"| trace build: {name} | {fmt(median_range(stages[name]), 2)} |")
    return rows


# ---------------------------------------------------------------- the document


def document(f, table, goals, why):
    machine = f.machine
    client = f.geometry.client
    idle_wait = ""
    if "idle_wait" in machine:
        idle_wait = ("\n  Each round, each cycle and the decoding benchmark first wait until both "
                     "CPUs have been\n  idle (" + machine["idle_wait"] + ").")
    fields = {key: machine.get(key, "?")
              for key in ["cpu_model", "cpus", "kernel", "date", "commit", "load", "runs",
                          "cycles"]}
    return Template(TEMPLATE.read_text()).substitute(
        fields, window=f"{client[2]}x{client[3]}+{client[0]}+{client[1]}", idle_wait=idle_wait,
        decode_repetitions=f.decode_repetitions, cycle_seconds=fmt1(f.cycle_seconds),
        table="\n".join(table), stage_table="\n".join(stage_table(f)),
        memory_table="\n".join(memory_table(f)), memory_note=memory_note(f),
        goals="\n".join(goals), why="\n\n### Why\n\n" + "\n".join(why) if why else "")


def main():
    if sys.argv[1] == "--wayland":
        print("\n".join(sway_table(Path(sys.argv[2]))))
        print()
        print("\n".join(mutter_table(Path(sys.argv[2]))))
        return
    results, docs = Path(sys.argv[1]), Path(sys.argv[2])
    f = figures(results)
    docs.mkdir(parents=True, exist_ok=True)
    lateness_plot = plot_lateness(f, results, docs)
    startup_plot = plot_startup(f, STARTUP_SERIES, results, docs)
    table, goals = results_table(f), goal_lines(f)
    sway = sway_table(results)
    mutter = mutter_table(results)
    text = document(f, table, goals, why_lines(f))
    if sway:
        text += ("\n## On a Wayland desktop\n\n" + "\n".join(sway) + "\n\nEach figure is the "
                 "median of the runs. The screen is read with grim: each look is a new process, and sway "
                 "copies the output when it next draws it (60 times a second), so a start-up is "
                 "timed to about a frame, 16.7 ms. The cycles look once a second.\n")
    if mutter:
        text += ("\n" + "\n".join(mutter) + "\n\nOn Mutter the program draws its own frame. "
                 "The screen is read from Mutter's screen cast, which sends a frame as the output "
                 "changes: a picture counts as shown from the moment its frame came.\n")
    (docs / "BENCHMARKS.md").write_text(text)
    for part in [table, stage_table(f), memory_table(f), sway, mutter]:
        print("\n".join(part))
        print()
    print("\n".join(goals))
    print(f"\nWrote {docs / 'BENCHMARKS.md'}, {lateness_plot} and {startup_plot}")


if __name__ == "__main__":
    main()
