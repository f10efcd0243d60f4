#!/usr/bin/env python3
"""Generates the benchmark's game: one large file, a few hundred of 4 MiB and
a few thousand of 64 KiB (about 1 GiB), with its manifest and the input lists
of the other download tools. Reuses an existing set."""

import hashlib
import json
import os
import sys

LARGE = ("GameData/world.pak", 128 * 1024 * 1024)
MEDIUM_COUNT, MEDIUM_SIZE = 200, 4 * 1024 * 1024
SMALL_COUNT, SMALL_SIZE = 3000, 64 * 1024


def layout():
    yield LARGE
    for i in range(MEDIUM_COUNT):
        yield (f"GameData/textures/tex{i:04d}.bin", MEDIUM_SIZE)
    for i in range(SMALL_COUNT):
        yield (f"GameData/scripts/s{i // 100:02d}/script{i:05d}.bin", SMALL_SIZE)


def main():
    root, base_url = sys.argv[1], sys.argv[2]
    content = os.path.join(root, "content")
    manifest_path = os.path.join(root, "manifest.json")
    files = []
    for path, size in layout():
        target = os.path.join(content, "files", path)
        if not (os.path.exists(target) and os.path.getsize(target) == size):
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                out.write(os.urandom(size))
        files.append((path, size, target))

    if os.path.exists(manifest_path):
        with open(manifest_path) as f:
            entries = json.load(f)["files"]
    else:
        entries = []
        for path, size, target in files:
            with open(target, "rb") as f:
                digest = hashlib.file_digest(f, "sha256").hexdigest()
            entries.append({"path": path, "size": size, "sha256": digest,
                            "url": "files/" + path})
        with open(manifest_path, "w") as f:
            json.dump({"version": "bench", "files": entries}, f)

    with open(os.path.join(root, "curl.cfg"), "w") as f:
        for entry in entries:
            f.write(f'url = "{base_url}/{entry["url"]}"\n')
            f.write(f'output = "{entry["path"]}"\n')
    with open(os.path.join(root, "aria2.txt"), "w") as f:
        for entry in entries:
            f.write(f'{base_url}/{entry["url"]}\n  out={entry["path"]}\n')
    with open(os.path.join(root, "sha256sums.txt"), "w") as f:
        for entry in entries:
            f.write(f'{entry["sha256"]}  {entry["path"]}\n')
    total = sum(e["size"] for e in entries)
    print(f"{len(entries)} files, {total / 2**30:.2f} GiB")


if __name__ == "__main__":
    main()
