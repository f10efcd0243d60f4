#!/usr/bin/env python3
"""The large-game benchmark (scripts/bench/scale.sh): generates signed games
and drives varnis-headless through a fetch of the manifest, an install, an
idle spell and a restart, timing every command it sends meanwhile and
counting the install's and the restart's system calls beside their peers'.

  scale.py generate ROOT SIGN_TOOL KEY.pem [GAME...]
  scale.py run ROOT BASE_URL HEADLESS GAME...
  scale.py probe HOST PORT COMMAND PAUSE   (one sampler; see Sampler)
  scale.py control                         (the idle peer of the samplers)

ROOT/<game>/content is served at BASE_URL/<game>. Prints one block of figures
per game."""

import base64
import contextlib
import hashlib
import http.client
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

import processes
import syscalls

KIB = 1024
MIB = 1024 * KIB
GIB = 1024 * MIB

GAMES = {
    "small-1k": (1_000, 4 * KIB),
    "small-10k": (10_000, 4 * KIB),
    "small-50k": (50_000, 4 * KIB),
    "small-150k": (150_000, 4 * KIB),
    "large-4x1g": (4, 1 * GIB),
    "large-16x1g": (16, 1 * GIB),
}

FILES_PER_FOLDER = 100


def layout(name):
    count, size = GAMES[name]
    for i in range(count):
        yield f"GameData/d{i // FILES_PER_FOLDER:04d}/f{i:05d}.bin", size


def write_random(path, size):
    with open(path, "wb") as out:
        left = size
        while left > 0:
            chunk = os.urandom(min(left, 4 * MIB))
            out.write(chunk)
            left -= len(chunk)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def generate(root, sign_tool, key, names):
    for name in names:
        game = os.path.join(root, name)
        content = os.path.join(game, "content")
        signed = os.path.join(content, "manifest-macos.json")
        if os.path.exists(signed):
            continue
        files = []
        for path, size in layout(name):
            target = os.path.join(content, "files", path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            write_random(target, size)
            files.append({"path": path, "size": size, "sha256": digest(target),
                          "url": "files/" + path})
        unsigned = os.path.join(game, "unsigned.json")
        document = {"game": "Varnis of the Krulen", "version": "9.0.0", "min_launcher": "0.1.0",
                    "launch": {"windows": "Game.exe", "macos": "Game.app",
                               "linux": "game.x86_64"},
                    "files": files}
        with open(unsigned, "w") as f:
            json.dump(document, f, indent=2)
        subprocess.run([sign_tool, "--key", key, "--output", signed + ".tmp", unsigned],
                       check=True)
        subprocess.run([sign_tool, "--canonical", "--output",
                        os.path.join(game, "canonical.bin"), unsigned], check=True)
        with open(signed + ".tmp") as f:
            signature = json.load(f)["signature"].strip()
        with open(os.path.join(game, "signature.bin"), "wb") as f:
            f.write(base64.b64decode(signature.split(":", 1)[1]))
        with open(os.path.join(game, "curl.cfg"), "w") as f:
            for entry in files:
                f.write(f'url = "BASE/{entry["url"]}"\noutput = "{entry["path"]}"\n')
        os.rename(signed + ".tmp", signed)
        print(f"generated {name}: {len(files)} files", file=sys.stderr)
    public = os.path.join(root, "public.pem")
    subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-out", public], check=True)


class Launcher:
    """One varnis-headless in `workdir`, with a connection per calling thread."""

    def __init__(self, binary, workdir, base):
        env = dict(os.environ, LAUNCHER_CDN=base,
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/varnis-bench-bus")
        self.process = subprocess.Popen([binary, "--port", "0"], cwd=workdir, env=env,
                                        stdout=subprocess.PIPE, text=True)
        address = self.process.stdout.readline().strip()
        self.host, self.port = address.removeprefix("http://").split(":")
        self.local = threading.local()
        self.last_reply_bytes = 0

    def invoke(self, command, args=None):
        """The reply and the seconds until its last byte arrived: the launcher's
        work, not this client's reading of the reply."""
        connection = getattr(self.local, "connection", None)
        if connection is None:
            connection = http.client.HTTPConnection(self.host, int(self.port), timeout=3600)
            self.local.connection = connection
        body = json.dumps({"cmd": command, "args": args or {}})
        start = time.perf_counter()
        connection.request("POST", "/invoke", body, {"Content-Type": "application/json"})
        text = connection.getresponse().read()
        seconds = time.perf_counter() - start
        self.last_reply_bytes = len(text)
        return json.loads(text), seconds

    def status(self, key):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * KIB
        return 0

    def reset_peak(self):
        """Restarts VmHWM from the present RSS; False where that is refused."""
        try:
            with open(f"/proc/{self.process.pid}/clear_refs", "w") as f:
                f.write("5")
            return True
        except OSError:
            return False

    def stop(self):
        self.process.terminate()
        self.process.wait()


class RssSampler:
    """Reads the launcher's VmRSS every few milliseconds until stopped."""

    def __init__(self, launcher, pause=0.002):
        self.launcher, self.pause = launcher, pause
        self.highest = launcher.status("VmRSS")
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while self.running:
            self.highest = max(self.highest, self.launcher.status("VmRSS"))
            time.sleep(self.pause)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.highest


def probe(host, port, command, pause):
    """Sends `command` every `pause` seconds until standard input closes, then
    prints one line of JSON: the seconds of each call and, for snapshots, the
    state it reported."""
    connection = http.client.HTTPConnection(host, int(port), timeout=3600)
    body = json.dumps({"cmd": command, "args": {}})
    stopped = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stopped.set()), daemon=True).start()
    times, states = [], []
    while not stopped.is_set():
        start = time.perf_counter()
        connection.request("POST", "/invoke", body, {"Content-Type": "application/json"})
        text = connection.getresponse().read()
        times.append(time.perf_counter() - start)
        states.append(json.loads(text).get("ok", {}).get("state")
                      if command == "get_installer_snapshot" else None)
        if len(times) == 1:
            print("ready", flush=True)
        stopped.wait(pause)
    print(json.dumps({"times": times, "states": states}), flush=True)


class Sampler:
    """Sends snapshots (or settings) from a process of its own until stopped,
    so that the parse of a large reply in this one (which holds Python's
    interpreter lock) never counts as the launcher's wait. With `wait`, it is
    sending before the constructor returns."""

    def __init__(self, launcher, command, pause, wait=True):
        self.process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "probe", launcher.host, launcher.port,
             command, str(pause)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if wait:
            self.process.stdout.readline()
        self.times, self.states = [], []

    def stop(self):
        out, _ = self.process.communicate("")
        figures = json.loads(out.strip().splitlines()[-1])
        self.times, self.states = figures["times"], figures["states"]
        return self.times


@contextlib.contextmanager
def started(binary, workdir, base):
    launcher = Launcher(binary, workdir, base)
    try:
        launcher.invoke("get_launcher_settings")
        yield launcher
    finally:
        launcher.stop()


def ms(seconds):
    return seconds * 1000.0


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * (len(ordered) - 1) + 0.5))]


def median_time(argv, runs=3, **kwargs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kwargs)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def curl_install(game_dir, base, out, count=False):
    """Seconds, peak RSS, CPU seconds and (when `count`) the system calls of
    one `curl --parallel --parallel-max 4` over the game's files."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    config = os.path.join(out, "..", "curl-run.cfg")
    with open(os.path.join(game_dir, "curl.cfg")) as f, open(config, "w") as g:
        g.write(f.read().replace("BASE", base))
    argv = ["/usr/bin/time", "-f", "%M %U %S", "curl", "-sS", "--no-progress-meter", "--parallel",
            "--parallel-max", "4", "--create-dirs", "--config", config]
    counting = count and syscalls.available()
    start = time.perf_counter()
    if counting:
        counter = syscalls.Counting(argv, cwd=out, stderr=subprocess.PIPE, text=True)
        _, err = counter.process.communicate()
        calls = counter.wait()
    else:
        result = subprocess.run(argv, cwd=out, check=True, stderr=subprocess.PIPE, text=True)
        err, calls = result.stderr, None
    seconds = time.perf_counter() - start
    rss_kib, user, system = err.strip().splitlines()[-1].split()
    shutil.rmtree(out, ignore_errors=True)
    return seconds, int(rss_kib) * KIB, float(user) + float(system), calls


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_seconds(pid):
    """User and system time of a process and its children so far."""
    ticks = os.sysconf("SC_CLK_TCK")
    return sum(processes.cpu_ticks(p) for p in processes.family(pid)) / ticks


def stat_every_file(install_dir, paths):
    """The restart's peer for the files: one os.stat of each."""
    start = time.perf_counter()
    for path in paths:
        os.stat(os.path.join(install_dir, path))
    return time.perf_counter() - start


def serve_control():
    """An idle server answering the probe as fast as Python can: what the
    samplers measure of the machine's own delays, beside the launcher."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", 0)))
            body = b'{"ok":{}}'
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
    server.serve_forever()


class Control:
    """The idle control process, sampled like the launcher."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "control"],
                                        stdout=subprocess.PIPE, text=True)
        address = self.process.stdout.readline().strip()
        self.host, self.port = address.removeprefix("http://").split(":")

    def stop(self):
        self.process.terminate()
        self.process.wait()


def restart_to_ready(headless, work, base, control=None):
    """Spawn to the first "ready" snapshot, as the page's load goes: the
    settings, the manifest, then snapshots every 5 ms."""
    figures = {}
    idle = Sampler(control, "get_launcher_settings", 0.005) if control else None
    start = time.perf_counter()
    launcher = Launcher(headless, work, base)
    try:
        # Not waited for: its start is no part of the launcher's.
        settings = Sampler(launcher, "get_launcher_settings", 0.005, wait=False)
        launcher.invoke("get_launcher_settings")
        before = time.perf_counter()
        fetched, fetch_s = launcher.invoke("fetch_remote_manifest")
        # The client's own reading of the reply, which the page does too.
        figures["restart_reply_parse_s"] = time.perf_counter() - before - fetch_s
        assert "ok" in fetched
        reply, first = launcher.invoke("get_installer_snapshot")
        figures["restart_first_s"] = first
        figures["restart_first_state"] = reply["ok"]["state"]
        restart = [first]
        while reply["ok"]["state"] != "ready":
            time.sleep(0.005)
            reply, seconds = launcher.invoke("get_installer_snapshot")
            restart.append(seconds)
        figures["restart_ready_s"] = time.perf_counter() - start
        figures["restart_peak_rss"] = launcher.status("VmHWM")
        for _ in range(20):
            restart.append(launcher.invoke("get_installer_snapshot")[1])
        figures["restart_snapshots"] = restart
        figures["restart_settings"] = settings.stop()
        if idle:
            figures["restart_control"] = idle.stop()
    finally:
        launcher.stop()
    return figures


def counted_restart(headless, work, base):
    """The system calls of a restart to "ready", counted from the launcher's
    first command."""
    launcher = Launcher(headless, work, base)
    try:
        counter = syscalls.Counting(pid=launcher.process.pid)
        launcher.invoke("get_launcher_settings")
        assert "ok" in launcher.invoke("fetch_remote_manifest")[0]
        while launcher.invoke("get_installer_snapshot")[0]["ok"]["state"] != "ready":
            time.sleep(0.005)
        return counter.stop()
    finally:
        launcher.stop()


def manifest_peers(root, game_dir, figures):
    """The signature check and a parse of the served manifest, the peers of
    the fetch and of the restart."""
    canonical = os.path.join(game_dir, "canonical.bin")
    figures["openssl_s"] = median_time(
        ["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", os.path.join(root, "public.pem"),
         "-rawin", "-in", canonical, "-sigfile", os.path.join(game_dir, "signature.bin")])
    with open(os.path.join(game_dir, "content", "manifest-macos.json"), "rb") as f:
        text = f.read()
    parses = []
    for _ in range(3):
        start = time.perf_counter()
        json.loads(text)
        parses.append(time.perf_counter() - start)
    figures["parse_s"] = statistics.median(parses)
    figures["manifest_bytes"] = len(text)


def restart_beside_peer(headless, work, base, name, figures):
    """A restart with the game installed, as the page's load sequence goes,
    beside its peer: the signature, the document and one look at each file."""
    install_dir = os.path.join(work, "installed-game")
    paths = [path for path, _ in layout(name)]
    # Untimed first: a game installed in an earlier run may have left the
    # system's caches, and the launcher's look after this one would find
    # them warm.
    stat_every_file(install_dir, paths)
    figures["stat_s"] = stat_every_file(install_dir, paths)
    control = Control()
    try:
        figures.update(restart_to_ready(headless, work, base, control))
    finally:
        control.stop()
    figures["restart_calls"] = (counted_restart(headless, work, base)
                                if syscalls.available() else None)


def run_restart(root, base_url, headless, name):
    """The restart stage alone (VARNIS_BENCH_STAGE=restart): the game is
    installed by the launcher once and kept in ROOT/work for the runs after."""
    game_dir = os.path.join(root, name)
    base = f"{base_url}/{name}/content"
    work = os.path.join(root, "work", name)
    install_dir = os.path.join(work, "installed-game")
    if not os.path.exists(os.path.join(install_dir, "installed_version.json")):
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(os.path.join(work, "mock-server"))
        with started(headless, work, base) as launcher:
            assert "ok" in launcher.invoke("fetch_remote_manifest")[0]
            reply, _ = launcher.invoke("start_install_or_update", {"throttleMs": 0})
            assert reply.get("ok", {}).get("state") == "ready", reply
    figures = {"load_before": load_average()}
    manifest_peers(root, game_dir, figures)
    restart_beside_peer(headless, work, base, name, figures)
    figures["load_after"] = load_average()
    return figures


def run_game(root, base_url, headless, name):
    game_dir = os.path.join(root, name)
    base = f"{base_url}/{name}/content"
    work = os.path.join(root, "work", name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "mock-server"))
    figures = {"load_before": load_average()}
    counting = syscalls.available()

    # The peers first, so the server's files are warm in the page cache.
    curl_install(game_dir, base, os.path.join(work, "curl-out"))
    (figures["curl_s"], figures["curl_rss"], figures["curl_cpu_s"],
     figures["curl_calls"]) = curl_install(game_dir, base, os.path.join(work, "curl-out"),
                                           count=True)
    manifest_peers(root, game_dir, figures)

    with started(headless, work, base) as launcher:
        rss_before = launcher.status("VmRSS")
        settings = Sampler(launcher, "get_launcher_settings", 0.005)
        reply, figures["fetch_s"] = launcher.invoke("fetch_remote_manifest")
        figures["fetch_settings"] = settings.stop()
        assert "ok" in reply, reply
        figures["reply_bytes"] = launcher.last_reply_bytes
        reply_text = json.dumps({"ok": reply["ok"]})
        start = time.perf_counter()
        json.loads(reply_text)
        figures["reply_parse_s"] = time.perf_counter() - start
        figures["fetch_rss_added"] = launcher.status("VmRSS") - rss_before

        figures["install_rss_before"] = launcher.status("VmRSS")
        figures["peak_rss"] = launcher.status("VmHWM")
        figures["fetch_peak_added"] = figures["peak_rss"] - rss_before
        # The kernel's high-water mark restarts from here, so the install's own
        # peak is exact; the sampler stands in where that is not allowed.
        hwm_reset = launcher.reset_peak()
        # Counting first: the snapshots sent before the install are idle ones,
        # none of the install's.
        counter = syscalls.Counting(pid=launcher.process.pid) if counting else None
        rss = RssSampler(launcher)
        snapshots = Sampler(launcher, "get_installer_snapshot", 0.005)
        settings = Sampler(launcher, "get_launcher_settings", 0.02)
        cpu_before = cpu_seconds(launcher.process.pid)
        reply, figures["install_s"] = launcher.invoke("start_install_or_update",
                                                      {"throttleMs": 0})
        figures["install_cpu_s"] = cpu_seconds(launcher.process.pid) - cpu_before
        figures["install_calls"] = counter.stop() if counter else None
        figures["install_rss_highest"] = rss.stop()
        if hwm_reset:
            figures["install_rss_highest"] = max(figures["install_rss_highest"],
                                                 launcher.status("VmHWM"))
        figures["install_snapshots"] = snapshots.stop()
        figures["install_settings"] = settings.stop()
        assert reply.get("ok", {}).get("state") == "ready", reply
        figures["peak_rss"] = max(figures["peak_rss"], launcher.status("VmHWM"))

        while launcher.invoke("get_installer_snapshot")[0]["ok"]["state"] != "ready":
            time.sleep(0.01)
        settings = Sampler(launcher, "get_launcher_settings", 0.02)
        idle = []
        for _ in range(500):
            idle.append(launcher.invoke("get_installer_snapshot")[1])
        figures["idle_snapshots"] = idle
        figures["idle_settings"] = settings.stop()

    restart_beside_peer(headless, work, base, name, figures)
    figures["load_after"] = load_average()
    if not os.environ.get("VARNIS_BENCH_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
    return figures


def calls_line(calls, files):
    each = syscalls.per_file(calls, files)
    if each is None:
        return "not counted (perf cannot count here)"
    kinds = ", ".join(f"{kind} {each[kind]:.1f}" for kind in syscalls.KINDS)
    return f"{each['all']:5.1f} ({kinds})"


def report_header(name, f):
    count, size = GAMES[name]
    print(f"== {name}: {count} files x {size // KIB} KiB, manifest {f['manifest_bytes'] / 1e6:.1f} MB;"
          f" load average {f['load_before']} before, {f['load_after']} after")


def report_phase(f, phase, label):
    times = f[f"{phase}_snapshots"]
    print(f"  snapshot {label:<20} p50 {ms(percentile(times, 0.5)):7.2f} ms  p99 "
          f"{ms(percentile(times, 0.99)):7.2f} ms  max {ms(max(times)):7.2f} ms  ({len(times)} calls)")
    settings = f[f"{phase}_settings"] or [0.0]
    print(f"  get_launcher_settings {label:<7} longest {ms(max(settings)):7.2f} ms  ({len(settings)} calls)")


def report_restart(name, f):
    count, _ = GAMES[name]
    report_phase(f, "restart", "after restart")
    control, restart = f["restart_control"] or [0.0], f["restart_settings"] or [0.0]
    print(f"  the idle control process then longest {ms(max(control)):7.2f} ms  ({len(control)} calls):"
          f" the launcher's longest {ms(max(restart) - max(control)):+.2f} ms beyond it")
    peer = f["openssl_s"] + f["parse_s"] + f["stat_s"]
    ready = f["restart_ready_s"]
    print(f"  restart, spawn to ready       {ms(ready):8.1f} ms  {ready / peer:5.2f} x peer"
          f"   (openssl pkeyutl -verify {ms(f['openssl_s']):.1f} ms + parse {ms(f['parse_s']):.1f} ms"
          f" + os.stat of each file {ms(f['stat_s']):.1f} ms)")
    print(f"  restart: the client's parse of the manifest's reply {ms(f['restart_reply_parse_s']):.1f} ms,"
          f" counted above")
    print(f"  restart: first snapshot       {ms(f['restart_first_s']):8.2f} ms  ({f['restart_first_state']}),"
          f" peak RSS by then {f['restart_peak_rss'] / MIB:.1f} MiB")
    print(f"  system calls a file, restart  {calls_line(f['restart_calls'], count)}")
    sys.stdout.flush()


def report(name, f):
    count, _ = GAMES[name]
    report_header(name, f)
    print(f"  install                       {f['install_s']:8.2f} s   {f['install_s'] / f['curl_s']:5.2f} x curl"
          f"   (curl --parallel-max 4: {f['curl_s']:.2f} s)")
    cpu = f["install_cpu_s"]
    print(f"  install CPU                   {cpu:8.2f} s   {cpu / f['curl_cpu_s']:5.2f} x curl"
          f"   (curl: {f['curl_cpu_s']:.2f} s)")
    print(f"  system calls a file, install  {calls_line(f['install_calls'], count)}")
    print(f"                          curl  {calls_line(f['curl_calls'], count)}")
    highest = f["install_rss_highest"]
    print(f"  peak RSS during install       {highest / MIB:8.1f} MiB {highest / f['curl_rss']:5.2f} x curl"
          f"   (curl: {f['curl_rss'] / MIB:.1f} MiB)")
    print(f"  RSS before install            {f['install_rss_before'] / MIB:8.1f} MiB"
          f" (+{(highest - f['install_rss_before']) / MIB:.1f} MiB during it);"
          f" process peak (VmHWM), the manifest fetch's included, {f['peak_rss'] / MIB:.1f} MiB")
    peer = f["openssl_s"] + f["parse_s"]
    print(f"  fetch_remote_manifest         {ms(f['fetch_s']):8.1f} ms  {f['fetch_s'] / peer:5.2f} x peer"
          f"   (openssl pkeyutl -verify {ms(f['openssl_s']):.1f} ms + parse {ms(f['parse_s']):.1f} ms),"
          f" RSS +{f['fetch_rss_added'] / MIB:.1f} MiB after it, +{f['fetch_peak_added'] / MIB:.1f} MiB at its peak")
    print(f"  the client's parse of the reply {ms(f['reply_parse_s']):6.1f} ms  ({f['reply_bytes'] / 1e6:.1f} MB),"
          f" not counted above")
    settings = f["fetch_settings"]
    print(f"  get_launcher_settings during the fetch longest {ms(max(settings)):7.2f} ms  ({len(settings)} calls)")
    report_phase(f, "idle", "idle")
    report_phase(f, "install", "during install")
    report_restart(name, f)


def has_room(root, name):
    """Room for the served game, when it is still to be made, and one copy
    beside it (curl's and the launcher's are never there at once), with a
    tenth to spare for the machine's other work."""
    count, size = GAMES[name]
    game = os.path.join(root, name, "content", "manifest-macos.json")
    needed = (1.1 if os.path.exists(game) else 2.1) * count * size
    free = shutil.disk_usage(root).free
    if free < needed:
        print(f"== {name}: skipped, {free / GIB:.1f} GiB free of the {needed / GIB:.1f} GiB it needs",
              file=sys.stderr)
        return False
    return True


def main():
    if sys.argv[1] == "probe":
        probe(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]))
        return
    if sys.argv[1] == "control":
        serve_control()
        return
    if sys.argv[1] == "generate":
        root = sys.argv[2]
        generate(*sys.argv[2:5], [n for n in sys.argv[5:] or list(GAMES) if has_room(root, n)])
        return
    root, base_url, headless = sys.argv[2:5]
    for name in sys.argv[5:] or list(GAMES):
        generated = os.path.exists(os.path.join(root, name, "content", "manifest-macos.json"))
        if not (generated and has_room(root, name)):
            continue
        if os.environ.get("VARNIS_BENCH_STAGE") == "restart":
            figures = run_restart(root, base_url, headless, name)
            report_header(name, figures)
            report_restart(name, figures)
        else:
            report(name, run_game(root, base_url, headless, name))


if __name__ == "__main__":
    main()
