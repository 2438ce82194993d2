#!/usr/bin/env python3
"""Start-up of the desktop program, from exec to the first painted dashboard with its figures.

    bench/bench_startup.py BUILD_DIR FOLDER [FOLDER ...]     (BENCH_REPEAT=n sets the repetitions)

Each FOLDER is a data folder (the sample data, the generated 25,000 job cards). The program runs
with TORQUELL_START_PROBE set, so it prints the monotonic clock and its peak resident memory
(VmHWM) once the dashboard's tiles have been painted, then quits; the time is that reading less
the one taken just before the exec. The folders are run in turn, one repetition of each at a time,
so a busy machine slows all of them alike. The display is a private Xvfb server when Xvfb is
installed (as a desktop's X server, with no compositor), else Qt's offscreen platform.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def start_xvfb():
    if not shutil.which("Xvfb"):
        return None, None
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = pipe.readline().strip()
    if not display:
        server.kill()
        return None, None
    return server, ":" + display


def documents_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder)
               if name.endswith(".json.json") and not name.startswith("sync-state"))


def run_once(program, folder, env):
    began = time.monotonic_ns()
    done = subprocess.run([program, "--data-dir", folder], env=env, capture_output=True, text=True, timeout=60)
    for line in done.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "dashboard-painted":
            return (int(parts[1]) - began) / 1e6, int(parts[2]) / 1024
    raise SystemExit(f"{program} did not report a painted dashboard for {folder}:\n{done.stderr}")


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    program = os.path.join(sys.argv[1], "host", "ostrevan")
    folders = [os.path.abspath(f) for f in sys.argv[2:]]
    reps = int(os.environ.get("BENCH_REPEAT", "11"))

    env = dict(os.environ, TORQUELL_START_PROBE="1")
    # A home of its own: no stored language or window state of the user's is read.
    home = tempfile.mkdtemp(prefix="torquell-start-")
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    server, display = start_xvfb()
    if display:
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        platform = f"Xvfb {display}"
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
        platform = "offscreen"
    try:
        times = {f: [] for f in folders}
        peaks = {f: [] for f in folders}
        for f in folders:  # once each unmeasured: the program and its libraries in the page cache
            run_once(program, f, env)
        for _ in range(reps):
            for f in folders:
                ms, peak = run_once(program, f, env)
                times[f].append(ms)
                peaks[f].append(peak)
    finally:
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(home, ignore_errors=True)

    print(f"bench_startup: {program} on {platform}, {reps} repetitions")
    print()
    print(f"Medians of {reps} repetitions (min–max in brackets), milliseconds from exec to the first painted dashboard.")
    print()
    print("| Measurement | Ours (ms) | Target | Met |")
    print("|---|---:|---|---|")
    rows = []
    for f in folders:
        jobs_file = os.path.join(f, "jobs.json.json")
        jobs = 0
        if os.path.exists(jobs_file):
            with open(jobs_file, "rb") as data:
                jobs = data.read().count(b'"number":"JC-')
        target = 500 if jobs > 1000 else 300
        t = times[f]
        median = statistics.median(t)
        print(f"| Start until the dashboard is painted, {jobs:,} job cards | {median:.1f} ({min(t):.1f}–{max(t):.1f}) "
              f"| ≤ {target} ms | {'yes' if median <= target else '**no**'} |")
        rows.append((f, jobs))
    print()
    print("| Peak resident memory at the first painted dashboard (VmHWM) | Ours (MiB) | Documents (MiB) | Ratio | Target | Met |")
    print("|---|---:|---:|---:|---|---|")
    for f, jobs in rows:
        peak = statistics.median(peaks[f])
        docs = documents_bytes(f) / (1 << 20)
        if jobs > 1000:  # beside a program's own few tens of MiB, a small folder's ratio says nothing
            ratio = peak / docs
            print(f"| {jobs:,} job cards | {peak:.1f} | {docs:.1f} | {ratio:.1f} × | ≤ 8 × | {'yes' if ratio <= 8 else '**no**'} |")
        else:
            print(f"| {jobs:,} job cards (for reference) | {peak:.1f} | {docs:.2f} | | | |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
