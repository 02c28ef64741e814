#!/usr/bin/env python3
"""Times commands against each other, alternating: round after round, each
command runs once with hyperfine (after its --prepare command, outside the
time), so that a change of the machine's load meets every command alike.

  bench/alternate.py [--runs K] [--no-shell] ROUNDS NAME 'CMD' [--prepare 'CMD'] NAME 'CMD' ... > result.json

Prints a JSON object: for each name the median wall time and the median
processor time (user + system) in seconds, and every round's figures. With
--runs K a round runs each command K times and counts their median, for
commands of a millisecond or two whose single runs the timer's grain would
blur; --no-shell runs them without a shell (hyperfine -N), as a start time
needs. A command that fails fails the whole run (hyperfine stops on a
non-zero exit).
"""
import json
import statistics
import subprocess
import sys
import tempfile

RUNS = 1
NO_SHELL = False

def parse(argv):
    global RUNS, NO_SHELL
    while argv and argv[0].startswith("--"):
        if argv[0] == "--runs":
            RUNS = int(argv[1])
            argv = argv[2:]
        elif argv[0] == "--no-shell":
            NO_SHELL = True
            argv = argv[1:]
        else:
            sys.exit(f"alternate: unknown option {argv[0]}")
    rounds = int(argv[0])
    commands = []
    i = 1
    while i < len(argv):
        name, cmd = argv[i], argv[i + 1]
        i += 2
        prepare = None
        if i < len(argv) and argv[i] == "--prepare":
            prepare = argv[i + 1]
            i += 2
        commands.append((name, cmd, prepare))
    return rounds, commands


def main():
    if len(sys.argv) >= 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    first = 1
    while first < len(sys.argv) and sys.argv[first] in ("--runs", "--no-shell"):
        first += 2 if sys.argv[first] == "--runs" else 1
    if len(sys.argv) < first + 2 or not sys.argv[first].isdigit():
        print(__doc__.strip(), file=sys.stderr)
        return 64
    rounds, commands = parse(sys.argv[1:])
    walls = {name: [] for name, _, _ in commands}
    cpus = {name: [] for name, _, _ in commands}
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        for _ in range(rounds):
            for name, cmd, prepare in commands:
                args = ["hyperfine", "--runs", str(RUNS), "--style", "none", "--export-json", out.name]
                if NO_SHELL:
                    args.append("-N")
                if prepare:
                    args += ["--prepare", prepare]
                args.append(cmd)
                done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                if done.returncode != 0:
                    sys.stderr.write(f"alternate: {name} failed: {done.stderr}\n")
                    sys.exit(1)
                result = json.load(open(out.name))["results"][0]
                walls[name].append(statistics.median(result["times"]))
                # hyperfine gives the processor time as a mean over the runs.
                cpus[name].append(result["user"] + result["system"])
    json.dump({name: {"wall": statistics.median(walls[name]), "cpu": statistics.median(cpus[name]),
                      "walls": walls[name], "cpus": cpus[name]} for name, _, _ in commands},
              sys.stdout, indent=1)


if __name__ == "__main__":
    sys.exit(main())
