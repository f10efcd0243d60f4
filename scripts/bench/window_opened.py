"""A window the benchmark measures, the launcher's or a peer's."""
import signal
import subprocess


class Opened:
    """A window being measured: the title it is found by, the processes whose
    CPU and memory count, and how it ends."""

    def __init__(self, title, children, processes):
        self.title = title
        self.children = children
        self.processes = processes

    def fit(self, display, window, box):
        return box

    def close(self):
        for child in self.children:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
