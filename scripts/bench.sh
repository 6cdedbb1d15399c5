#!/usr/bin/env bash
# Builds a release tree and runs every benchmark (the database ones against a
# private MariaDB server of their own), then prints the headline figures.
#
#   scripts/bench.sh [BUILD_DIR]      default BUILD_DIR: build-bench
#
# Each benchmark's full output is kept in BUILD_DIR/bench-results/. The run
# takes about six minutes, most of it the scale collection in real time; the
# figures are only as steady as the machine is idle.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-bench}")
results="$build/bench-results"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# bench_db reads the test server's settings through the tests' support library,
# so the tests are configured too, but only the benchmarks are built.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTATION_BUILD_BENCH=ON -DSTATION_BUILD_TESTS=ON \
  -DSTATION_SANITIZE=OFF -DSTATION_TSAN=OFF >/dev/null || exit 1
benchmarks=(bench_hx711_collect bench_hx711_reduce bench_spi_card_latency bench_keypad_latency
  bench_gui_frame bench_gui_keypad_latency bench_db bench_measuring_runs bench_measurement_detail
  bench_calibration_save bench_outbox_write bench_outbox_drain bench_store bench_outbox_salvage)
cmake --build "$build" --parallel "$jobs" --target "${benchmarks[@]}" || exit 1

rm -rf "$results"
mkdir -p "$results"
SECONDS=0
export SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1
failed=()

# run NAME COMMAND...: output to the console and to NAME.txt; a failure is noted
# and the remaining benchmarks still run.
run() {
  local name=$1
  shift
  echo "== $name"
  "$@" 2>&1 | tee "$results/$name.txt"
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed+=("$name")
}
# run_gbench NAME COMMAND...: a Google Benchmark program, which also writes NAME.json for the table.
run_gbench() {
  local name=$1
  shift
  run "$name" "$@" --benchmark_out="$results/$name.json" --benchmark_out_format=json
}

run bench_hx711_collect "$build/bench/bench_hx711_collect"
run_gbench bench_hx711_reduce "$build/bench/bench_hx711_reduce"
run bench_spi_card_latency "$build/bench/bench_spi_card_latency"
run bench_keypad_latency "$build/bench/bench_keypad_latency"
run_gbench bench_gui_frame "$build/bench/bench_gui_frame"
run bench_gui_keypad_latency "$build/bench/bench_gui_keypad_latency"
run_gbench bench_db "$root/bench/run_bench_db.sh" "$build"
BENCH=bench_measuring_runs run bench_measuring_runs "$root/bench/run_bench_db.sh" "$build"
BENCH=bench_measurement_detail run_gbench bench_measurement_detail "$root/bench/run_bench_db.sh" "$build"
run_gbench bench_calibration_save "$build/bench/bench_calibration_save"
run_gbench bench_outbox_write "$build/bench/bench_outbox_write"
BENCH=bench_outbox_drain run bench_outbox_drain "$root/bench/run_bench_db.sh" "$build"
BENCH=bench_store run_gbench bench_store "$root/bench/run_bench_db.sh" "$build"
run_gbench bench_outbox_salvage "$build/bench/bench_outbox_salvage"

echo
python3 - "$results" "$SECONDS" <<'PY'
import json, os, re, sys

results, elapsed = sys.argv[1], sys.argv[2]

def text(name):
    try:
        with open(os.path.join(results, name + ".txt")) as f:
            return f.read()
    except OSError:
        return ""

def gbench(name):
    try:
        with open(os.path.join(results, name + ".json")) as f:
            return {b["name"]: b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
    except (OSError, ValueError, KeyError):
        return {}

def time_of(bench, key, field="real_time"):
    b = bench.get(key)
    if not b:
        return "-"
    seconds = b[field] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale or unit == "ns":
            return f"{seconds / scale:.{2 if seconds / scale < 100 else 0}f} {unit}"

rows = []

# Scale collection: one block per rate, a "by time" and a "by count" read each.
collect = text("bench_hx711_collect")
for m in re.finditer(r"^(by time, 10 s|by count, \d+)\s+(\d+)/s\s+collected\s+(\d+) of\s+(\d+) produced \(([\d.]+) %\)"
                     r".*?scale cpu [\d.]+ s in [\d.]+ s = ([\d.]+) %", collect, re.M | re.S):
    what, rate, got, made, pct, cpu = m.groups()
    rows.append((f"Scale {rate}/s, {what}", f"{got} of {made} collected ({pct} %), CPU {cpu} % of a core"))
for m in re.finditer(r"^stop latency\s+(\d+)/s\s+\d+ stops: median ([\d.]+) us, max ([\d.]+) us", collect, re.M):
    rows.append((f"Stop latency at {m.group(1)}/s", f"median {m.group(2)} us, max {m.group(3)} us"))

reduce = gbench("bench_hx711_reduce")
rows.append(("Median of 5000 values", time_of(reduce, "BM_median_5000")))

def latency(label, name, line):
    m = re.search(re.escape(line) + r"\s+n=(\d+)\s+min [\d.]+\s+median ([\d.]+)\s+p90 ([\d.]+)\s+max ([\d.]+) ms",
                  text(name))
    rows.append((label, f"median {m.group(2)}, p90 {m.group(3)}, max {m.group(4)} ms (n={m.group(1)})" if m else "-"))

latency("Card enters field -> event", "bench_spi_card_latency", "card enters field -> event queued")
latency("Key press -> event", "bench_keypad_latency", "key press -> event queued")
m = re.search(r"idle threads\s+([\d.]+) % of one core \(reader ([\d.]+) %, keypad ([\d.]+) %", text("bench_spi_card_latency"))
rows.append(("Idle CPU, reader + keypad threads",
             f"{m.group(1)} % of a core (reader {m.group(2)} %, keypad {m.group(3)} %)" if m else "-"))

db = gbench("bench_db")
rows.append(("DB insert, 5000 samples", time_of(db, "insert_measurement")))
query = db.get("query_measurement")
rows.append(("DB query_measurement, 5000 samples",
             f'{time_of(db, "query_measurement")}, peak heap {query["peak_per_blob"]:.2f} x blob' if query else "-"))
for size in (200000, 2000000):
    b = db.get(f"query_measurement_peak_by_size/{size}")
    rows.append((f"DB peak heap, {size} samples", f'{b["peak_per_blob"]:.3f} x blob' if b and "peak_per_blob" in b else "-"))
rows.append(("DB headers of 1000 measurements", time_of(db, "query_measurement_headers_1000")))
rows.append(("DB headers of 10 continuous weighings, 6 x 5000 samples each",
             time_of(db, "query_measurement_headers_continuous")))

gui = gbench("bench_gui_frame")
for screen in (0, 1):
    rows.append((f"GUI frame, screen {screen} (main-thread CPU)", time_of(gui, f"frame_of_screen/{screen}", "cpu_time")))
rows.append(("GUI frame, screen 2 during a run (main-thread CPU)",
             time_of(gui, "frame_of_screen_2_during_a_run/min_time:3.000", "cpu_time")))
for screen, what in ((3, "1000 headers and the trend"), (4, "5000 samples and the plot")):
    rows.append((f"GUI frame, screen {screen}, {what} (main-thread CPU)",
                 time_of(gui, f"frame_of_measurement_screen/{screen}", "cpu_time")))
    rows.append((f"GUI build, screen {screen}, {what}", time_of(gui, f"rebuild_measurement_screen/{screen}", "cpu_time")))
for arg, what in ((5, "screen 5, the menu"), (60, "screen 6, calibration with results"), (61, "screen 6, new-user form")):
    rows.append((f"GUI frame, {what} (main-thread CPU)", time_of(gui, f"frame_of_admin_screen/{arg}", "cpu_time")))
latency("Keypad press -> changed frame", "bench_gui_keypad_latency", "key press -> changed frame presented")

runs = text("bench_measuring_runs")
for m in re.finditer(r"^watchdog cpu\s+(\d+)/s\s+\d+ x \d+ s: watchdog thread ([\d.]+) ms/s \(min [\d.]+, max ([\d.]+)\)"
                     r".*difference (-?[\d.]+) ms/s", runs, re.M):
    rows.append((f"Run watchdog CPU at {m.group(1)}/s",
                 f"{m.group(2)} ms/s (max {m.group(3)}); process with - without {m.group(4)} ms/s"))
for label, line in (("Continuous part boundary, 300 ms insert", "boundary loss"),
                    ("Part per sampling call, 300 ms insert", "restart per part")):
    m = re.search(r"^" + line + r"\s+\d+/s\s+(\d+) boundaries: lost per boundary ([\d.]+) \(max (\d+)\)"
                  r".*?host stalls (\d+)", runs, re.M)
    rows.append((label, f"{m.group(2)} lost per boundary (max {m.group(3)}, {m.group(1)} boundaries, "
                        f"host stalls excluded {m.group(4)})" if m else "-"))
for m in re.finditer(r"^stop to end\s+\d+/s\s+(.+?)\s+n=(\d+): sampling returned median ([\d.]+) max ([\d.]+) ms; "
                     r"sampler returned median ([\d.]+) max ([\d.]+) ms; store and finish median ([\d.]+) max ([\d.]+) ms; "
                     r"run ended median ([\d.]+) max ([\d.]+) ms", runs, re.M):
    g = m.groups()
    rows.append((f"Stop -> run ended, {g[0]}",
                 f"median {g[8]}, max {g[9]} ms (sampler back {g[4]}/{g[5]}, store {g[6]}/{g[7]} ms median/max; n={g[1]})"))

detail = gbench("bench_measurement_detail")
rows.append(("Open a 5000-sample measurement from the list", time_of(detail, "open_single_5000_samples")))
rows.append(("Open a continuous measurement of 20 parts", time_of(detail, "open_continuous_20_parts")))
rows.append(("Save a calibration (two synced rewrites)",
             time_of(gbench("bench_calibration_save"), "save_calibration/real_time")))
outbox = gbench("bench_outbox_write")
rows.append(("Outbox add, 5000 samples (synced)", time_of(outbox, "add_5000_samples/real_time")))
rows.append(("Outbox add + oldest + remove, 5000 samples", time_of(outbox, "add_oldest_remove_5000_samples/real_time")))
for label, line in (("Outbox of 100 x 5000 samples emptied, retry started", "retry started, server up"),
                    ("Outbox of 100 x 5000 samples emptied, server back", "server back after a long outage"),
                    ("Outbox of 100 x 5000 samples, the batch alone", "the batch itself (first entry stored to empty)")):
    m = re.search(re.escape(line) + r"\s+n=(\d+)\s+min ([\d.]+)\s+median ([\d.]+)\s+max ([\d.]+) ms",
                  text("bench_outbox_drain"))
    rows.append((label, f"median {m.group(3)}, max {m.group(4)} ms (n={m.group(1)})" if m else "-"))

store = gbench("bench_store")
for label, name in (("Store 5000 samples: bare autocommit INSERT", "bare_insert/real_time"),
                    ("Store 5000 samples: outbox write", "outbox_add/real_time"),
                    ("Store 5000 samples: numbered insert (transaction)", "numbered_insert/real_time"),
                    ("Store 5000 samples: write-ahead (outbox, insert, removal)", "write_ahead_store/real_time")):
    rows.append((label, time_of(store, name)))
rows.append(("Corrupt outbox of 100 x 5000 samples moved aside and saved",
             time_of(gbench("bench_outbox_salvage"), "open_corrupt_outbox_100x5000/manual_time")))

width = max(len(r[0]) for r in rows)
print(f"Headline figures (benchmarks ran {elapsed} s; full outputs in {results})")
print("-" * (width + 50))
for label, value in rows:
    print(f"{label:<{width}}  {value}")
PY

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
