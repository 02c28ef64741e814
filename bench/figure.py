#!/usr/bin/env python3
"""Prints one figure of an alternated run (bench/alternate.py's JSON): the
program's and the floor's median, their ratio, the spread of the ratio over
the rounds (each round's program time over the same round's floor time) and
the goal, with ok or MISSED.

  bench/figure.py LABEL RESULT.json PROGRAM FLOOR wall|cpu GOAL|-

The goal holds for the ratio of the medians. Exit status 1 when it is
missed, 0 otherwise (also without a goal, given as -).
"""
import json
import statistics
import sys


def seconds_text(value):
    return f"{value * 1000:.1f} ms" if value < 1 else f"{value:.2f} s"


def main():
    label, path, program, floor, kind, goal = sys.argv[1:7]
    result = json.load(open(path))
    rounds_key = "walls" if kind == "wall" else "cpus"
    ours = result[program][rounds_key]
    theirs = result[floor][rounds_key]
    ratio = statistics.median(ours) / statistics.median(theirs)
    per_round = [a / b for a, b in zip(ours, theirs) if b > 0]
    spread = f"{min(per_round):.2f}-{max(per_round):.2f}" if per_round else "-"
    verdict = ""
    missed = False
    if goal != "-":
        missed = ratio > float(goal)
        verdict = f"goal <= {goal} {'MISSED' if missed else 'ok'}"
    print(f"{label:<58} {seconds_text(statistics.median(ours)):>9} / "
          f"{seconds_text(statistics.median(theirs)):>9} = {ratio:6.2f} ({spread}) {verdict}")
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
