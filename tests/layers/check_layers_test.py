#!/usr/bin/env python3
"""Runs scripts/check-layers.py on small trees of its own and on the real one."""

import pathlib
import shutil
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

# (name, {file: content}, expected exit status, texts the report must hold)
CASES = [
    ("down edges pass",
     {"src/app/a.cpp": '#include "installer/x.h"\n#include "core/y.h"\n',
      "src/shell/desktop/b.cpp": '#include "shell/bridge/c.h"\n#include "app/a.h"\n',
      "src/main/m.cpp": '#include "shell/headless/h.h"\n'},
     0, []),
    ("an up edge fails, naming file, line and edge",
     {"src/core/a.h": '#pragma once\n#include "core/b.h"\n#include "app/x.h"\n'},
     1, ["src/core/a.h:3: core -> app"]),
    ("a tool folder counts with its module",
     {"src/manifest/tools/t.cpp": '#include "installer/x.h"\n'},
     1, ["src/manifest/tools/t.cpp:1: manifest -> installer"]),
    ("the shell's parts are one module above app",
     {"src/app/a.cpp": '#include "shell/context/x.h"\n'},
     1, ["app -> shell"]),
    ("listed sideways edges pass, their reverse fails",
     {"src/settings/s.cpp": '#include "manifest/m.h"\n',
      "src/cdn/c.cpp": '#include "mock_http/x.h"\n'},
     1, ["src/cdn/c.cpp:1: cdn -> mock_http"]),
    ("an unlisted sideways edge fails",
     {"src/account/a.cpp": '#include "settings/s.h"\n'},
     1, ["account -> settings"]),
    ("generated and library headers are not edges",
     {"src/core/a.cpp": '#include "varnis/build_settings.h"\n#include "fmt/format.h"\n'},
     0, []),
    ("a module without a layer fails",
     {"src/extra/e.cpp": '#include "core/x.h"\n'},
     1, ["src/extra: a module without a layer"]),
]


def run_case(files):
    with tempfile.TemporaryDirectory() as root:
        root = pathlib.Path(root)
        (root / "scripts").mkdir()
        shutil.copy(SCRIPT, root / "scripts" / SCRIPT.name)
        for module in ("core", "platform", "manifest", "settings", "account", "cdn", "mock_http",
                       "installer", "app", "shell", "main"):
            (root / "src" / module).mkdir(parents=True)
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, str(root / "scripts" / SCRIPT.name)],
                              capture_output=True, text=True)


def main():
    failures = 0
    for name, files, status, texts in CASES:
        result = run_case(files)
        missing = [text for text in texts if text not in result.stderr]
        if result.returncode != status or missing:
            failures += 1
            print(f"FAIL {name}: status {result.returncode}, expected {status}; "
                  f"missing {missing}\n{result.stderr}")
        else:
            print(f"ok   {name}")
    real = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True)
    if real.returncode != 0:
        failures += 1
        print(f"FAIL the source tree has includes that point up\n{real.stderr}")
    else:
        print("ok   the source tree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
