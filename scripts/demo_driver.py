#!/usr/bin/env python3
"""Drives varnis-headless through the front end's load sequence and prints
what the launcher answers."""

import json
import subprocess
import sys
import urllib.request


def invoke(base, command, args=None):
    body = json.dumps({"cmd": command, "args": args or {}}).encode()
    request = urllib.request.Request(base + "/invoke", data=body, method="POST")
    with urllib.request.urlopen(request, timeout=600) as response:
        return json.loads(response.read())


def main():
    binary = sys.argv[1]
    process = subprocess.Popen([binary, "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        base = process.stdout.readline().strip()
        print(f"varnis-headless at {base}")
        for command in ("get_launcher_settings",):
            reply = invoke(base, command)
            print(f"{command}: {json.dumps(reply, ensure_ascii=False)}")
    finally:
        process.terminate()
        process.wait()


if __name__ == "__main__":
    main()
