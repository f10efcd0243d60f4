"""System calls and CPU time of a process, counted by perf on the kernel's
tracepoints, which costs the counted process little (strace would stop it at
every call). Where perf cannot count here, every figure is None."""
import os
import signal
import subprocess
import tempfile
import time

# The calls named in the report; "stat" adds up every way of asking for a
# file's metadata.
KINDS = {
    "stat": ["newfstatat", "newstat", "newlstat", "newfstat", "statx"],
    "openat": ["openat", "openat2"],
    "close": ["close"],
    "futex": ["futex"],
    "brk": ["brk"],
    "ftruncate": ["ftruncate"],
}
ALL = "raw_syscalls:sys_enter"
CPU = "task-clock"


def events():
    names = [ALL, CPU]
    for calls in KINDS.values():
        names += [f"syscalls:sys_enter_{call}" for call in calls]
    return names


_available = None


def available():
    global _available
    if _available is None:
        try:
            _available = subprocess.run(
                ["perf", "stat", "-x,", "-e", ",".join(events()), "--", "true"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        except OSError:
            _available = False
    return _available


def parse(path):
    """{"all": n, "cpu_s": s, kind: n, ...} from perf's CSV output."""
    counts = {}
    with open(path) as f:
        for line in f:
            fields = line.strip().split(",")
            if len(fields) < 3 or not fields[0] or fields[0].startswith("<"):
                continue
            counts[fields[2]] = float(fields[0])
    figures = {"all": counts.get(ALL), "cpu_s": counts.get(CPU, 0.0) / 1000.0}
    for kind, calls in KINDS.items():
        figures[kind] = sum(counts.get(f"syscalls:sys_enter_{call}", 0.0) for call in calls)
    return figures


class Counting:
    """Counts from now until stop(): a command it starts (argv) or a running
    process and the threads it starts (pid)."""

    def __init__(self, argv=None, pid=None, **popen):
        self.out = tempfile.NamedTemporaryFile(prefix="varnis-perf-", suffix=".csv", delete=False)
        self.out.close()
        target = ["-p", str(pid)] if pid is not None else ["--", *argv]
        self.process = subprocess.Popen(
            ["perf", "stat", "-x,", "-o", self.out.name, "-e", ",".join(events()), *target],
            **popen)
        if pid is not None:
            # perf says nothing once it counts; it attaches well within this.
            time.sleep(0.3)

    def wait(self):
        self.process.wait()
        return self._figures()

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait()
        return self._figures()

    def _figures(self):
        try:
            return parse(self.out.name)
        finally:
            os.unlink(self.out.name)


def per_file(figures, files):
    """The counts divided by the file count; None when nothing was counted."""
    if not figures or figures.get("all") is None:
        return None
    return {kind: value / files for kind, value in figures.items() if kind != "cpu_s"}
