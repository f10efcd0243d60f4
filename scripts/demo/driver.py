#!/usr/bin/env python3
"""Drives varnis-headless the way the launcher's page does: the load sequence,
an install with progress polled every 200 ms, then Play, and shows the game's
exit."""

import json
import re
import subprocess
import sys
import threading
import time
import urllib.request


def invoke(base, command, args=None):
    body = json.dumps({"cmd": command, "args": args or {}}).encode()
    request = urllib.request.Request(base + "/invoke", data=body, method="POST")
    with urllib.request.urlopen(request, timeout=600) as response:
        return json.loads(response.read())


def show(command, reply, limit=160):
    text = json.dumps(reply, ensure_ascii=False)
    print(f"{command}: {text[:limit]}{'…' if len(text) > limit else ''}")


def echo_child_output(stream):
    # The demo game prints the arguments it got; its token stays off the
    # terminal.
    for line in stream:
        line = re.sub(r"--launcher-token=\S*", "--launcher-token=[REDACTED]", line)
        print(f"  game | {line}", end="")


def format_bytes(count):
    return f"{count / 1048576:.1f} MiB"


def install(base):
    done = {}

    def run():
        done["reply"] = invoke(base, "start_install_or_update", {"throttleMs": 8})

    worker = threading.Thread(target=run)
    worker.start()
    while worker.is_alive():
        snapshot = invoke(base, "get_installer_snapshot").get("ok", {})
        print(f"  {snapshot.get('state', '?'):<11} {snapshot.get('percent', 0):>3}%  "
              f"{format_bytes(snapshot.get('downloaded_bytes', 0))} / "
              f"{format_bytes(snapshot.get('total_bytes', 0))}  "
              f"{(snapshot.get('speed_bps') or 0) / 1048576:.1f} MiB/s  "
              f"{snapshot.get('current_file') or ''}")
        time.sleep(0.2)
    worker.join()
    show("start_install_or_update", done["reply"], 400)
    return "ok" in done["reply"]


def play(base):
    reply = invoke(base, "launch_game", {"simulateCrash": False})
    show("launch_game", reply)
    if "ok" not in reply:
        return
    while True:
        snapshot = invoke(base, "get_installer_snapshot").get("ok", {})
        if not snapshot.get("game_running") and snapshot.get("last_exit_code") is not None:
            print(f"game exited with code {snapshot['last_exit_code']}")
            return
        time.sleep(0.2)


def main():
    binary = sys.argv[1]
    process = subprocess.Popen([binary, "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        base = process.stdout.readline().strip()
        threading.Thread(target=echo_child_output, args=(process.stdout,), daemon=True).start()
        print(f"varnis-headless at {base}")
        for command in ("get_launcher_settings", "get_account_profile", "fetch_remote_news",
                        "fetch_remote_gallery", "fetch_remote_manifest"):
            show(command, invoke(base, command))
        show("get_installer_snapshot", invoke(base, "get_installer_snapshot"), 400)
        if install(base):
            play(base)
        print("log: logs/launcher.log")
    finally:
        process.terminate()
        process.wait()


if __name__ == "__main__":
    main()
