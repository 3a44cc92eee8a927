"""The report's two plots, drawn by gnuplot from data files it writes into the results directory:
the lateness of each change over one cycle, and a box per program of its start-ups."""

import subprocess
import sys

LATENESS_SCRIPT = """
set terminal pngcairo size 900,520 font ',10'
set output '{plot}'
set title 'Lateness of each picture change over one cycle'
set xlabel 'change (one every 4 s)'
set ylabel 'lateness (ms)'
set key top left
set grid
plot for [i=0:{last}] '{data}' index i using 1:2 with linespoints title columnheader(1)
"""

STARTUP_SCRIPT = """
set terminal pngcairo size 900,520 font ',10'
set output '{plot}'
set title 'Start-up, exec to picture 1 on screen: {runs} rounds'
set ylabel 'ms'
set style data boxplot
set style boxplot outliers pointtype 7
set style fill solid 0.3
set boxwidth 0.5
set xtics ({labels})
set xrange [-0.6:{right}]
set yrange [0:*]
set grid ytics
unset key
plot for [i=0:{last}] '{data}' index i using (i):1 with boxplot lc i + 1
"""


def gnuplot(script):
    run = subprocess.run(["gnuplot"], input=script, text=True, capture_output=True)
    if run.returncode != 0:
        print("gnuplot failed:\n" + run.stderr, file=sys.stderr)


def plot_lateness(f, results, docs):
    """One line per series of (change, lateness in ms); returns the plot's path."""
    # Timer 1's first tick shows picture 1 again and changes nothing: changes are the ticks
    # that painted, numbered like the screen's.
    series = [("slideshow, trace (painted − schedule)",
               list(enumerate([(t["painted"] - t["scheduled"]) / 1e6 for t in f.changes
                               if t["scheduled"] is not None], start=1)))]
    for name in ["slideshow", "feh", "nsxiv"]:
        series.append((f"{name}, screen", list(enumerate(f.screen[name], start=1))))
    data = results / "lateness.dat"
    with data.open("w") as out:
        for title, points in series:
            out.write(f'"{title}"\n')
            for x, y in points:
                out.write(f"{x} {y:.3f}\n")
            out.write("\n\n")
    plot = docs / "lateness.png"
    gnuplot(LATENESS_SCRIPT.format(plot=plot, data=data, last=len(series) - 1))
    return plot


def plot_startup(f, series, results, docs):
    """A box per program over its rounds of start-ups; returns the plot's path."""
    boxes = [(name, [ms for _, _, ms in f.startup.get(name, [])]) for name in series]
    boxes = [(name, values) for name, values in boxes if values]
    data = results / "startup.dat"
    with data.open("w") as out:
        for name, values in boxes:  # one data block per program
            out.write("".join(f"{value:.3f}\n" for value in values) + "\n\n")
    plot = docs / "startup.png"
    labels = ", ".join(f'"{name.replace("_1cpu", ", 1 CPU")}" {index}'
                       for index, (name, _) in enumerate(boxes))
    gnuplot(STARTUP_SCRIPT.format(plot=plot, data=data, runs=f.machine.get("runs", "?"),
                                  labels=labels, right=len(boxes) - 0.4, last=len(boxes) - 1))
    return plot
