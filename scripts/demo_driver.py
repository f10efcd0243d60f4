#!/usr/bin/env python3
"""Drives varnis-headless through the front end's load sequence, installs the
demo game, starts it and prints what the launcher answers and how the game
ended."""

import json
import re
import subprocess
import sys
import time
import urllib.request


def invoke(base, command, args=None):
    body = json.dumps({"cmd": command, "args": args or {}}).encode()
    request = urllib.request.Request(base + "/invoke", data=body, method="POST")
    with urllib.request.urlopen(request, timeout=600) as response:
        return json.loads(response.read())


def show(command, reply):
    print(f"{command}: {json.dumps(reply, ensure_ascii=False)}")


def summary(command, reply):
    if "ok" not in reply:
        show(command, reply)
        return
    ok = reply["ok"]
    if command in ("fetch_remote_news", "fetch_remote_gallery"):
        print(f"{command}: {len(ok['items'])} items, offline={ok['offline']}")
    elif command == "fetch_remote_manifest":
        print(f"{command}: v{ok['manifest']['version']}, {len(ok['manifest']['files'])} files, "
              f"{ok['total_size']} bytes, signature_valid={ok['signature_valid']}")
    else:
        show(command, reply)


def main():
    binary = sys.argv[1]
    process = subprocess.Popen([binary, "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        base = process.stdout.readline().strip()
        print(f"varnis-headless at {base}")
        for command in ("get_launcher_settings", "get_account_profile", "fetch_remote_news",
                        "fetch_remote_gallery", "fetch_remote_manifest",
                        "get_installer_snapshot"):
            summary(command, invoke(base, command))
        show("start_install_or_update",
             invoke(base, "start_install_or_update", {"throttleMs": 0}))
        show("launch_game", invoke(base, "launch_game", {
            "extraArgs": None, "onLaunchBehavior": "keep", "simulateCrash": False}))
        deadline = time.monotonic() + 60
        snapshot = {}
        while time.monotonic() < deadline:
            snapshot = invoke(base, "get_installer_snapshot").get("ok", {})
            if snapshot.get("last_exit_code") is not None and not snapshot.get("game_running"):
                break
            time.sleep(0.2)
        print(f"game exited with code {snapshot.get('last_exit_code')}, "
              f"crash_prompt={snapshot.get('crash_prompt')}")
    finally:
        process.terminate()
        process.wait()
    # The game printed to the standard output it inherited; its token stays
    # off the terminal.
    output = re.sub(r"--launcher-token=\S*", "--launcher-token=[REDACTED]", process.stdout.read())
    print("game output:")
    print(output, end="")


if __name__ == "__main__":
    main()
