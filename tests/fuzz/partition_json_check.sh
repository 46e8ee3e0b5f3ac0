#!/usr/bin/env bash
# partition_json_check.sh FUZZER CORPUS: runs the partition fuzzer over CORPUS, each table's
# JSON form written to a file, and has Python's json module read every one back.
set -u
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
TULVO_FUZZ_JSON_DIR=$folder "$1" -runs=0 "$2" >"$folder/fuzz.log" 2>&1 || { cat "$folder/fuzz.log"; exit 1; }
python3 - "$folder" <<'PY'
import glob, json, sys
files = sorted(glob.glob(sys.argv[1] + "/*.json"))
for name in files:
    with open(name, encoding="utf-8") as f:
        table = json.load(f)
    assert set(table) >= {"scheme", "disk_id", "sector_size", "sectors", "partitions", "free",
                          "ebrs"}, name
print(f"{len(files)} tables read back")
if not files:
    sys.exit(1)
PY
