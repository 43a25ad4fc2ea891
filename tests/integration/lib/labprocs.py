"""What the Python lab tests share: a check that fails the test, and the processes a lab
started, each ended (politely first) in the reverse order when the lab closes."""
import subprocess


def check(cond, msg):
    if not cond:
        raise AssertionError(msg)


class Procs:
    def __init__(self):
        self.procs = []

    def spawn(self, argv, **kw):
        p = subprocess.Popen(argv, **kw)
        self.procs.append(p)
        return p

    def end_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
