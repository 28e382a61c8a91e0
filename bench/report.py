"""Prints the benchmark medians as a table of figures and ratios.

    report.py MEMORY.tsv GATHERING.json [WINDOWS.json] [COLD.json]

Figures from a cold cache (gathering_bench --cold) get a table of their own.
"""
import json
import sys


def medians(paths):
    """{(name, users): milliseconds} from Google Benchmark's JSON."""
    found = {}
    for path in paths:
        with open(path) as f:
            for run in json.load(f)["benchmarks"]:
                if run.get("aggregate_name") != "median":
                    continue
                name, users = run["run_name"].split("/")[:2]
                found[(name, int(users))] = run["real_time"]
    return found


def main():
    memory = [line.split("\t") for line in open(sys.argv[1]).read().splitlines()]
    m = medians(sys.argv[2:])
    sizes = sorted({users for _, users in m})
    rows = []

    def ratio(figure, floor, n, target):
        if (figure, n) in m and (floor, n) in m:
            t, f = m[(figure, n)], m[(floor, n)]
            rows.append((f"{figure} / {floor}", n, f"{t:.1f} ms", f"{f:.1f} ms", f"{t / f:.2f}", target))

    for n in sizes:
        ratio("scan", "floor_readdir", n, "1.3")
        ratio("scan", "floor_readdir_dosattrib", n, "0.3 (16 cores)")
        ratio("scan_one_job", "floor_readdir_dosattrib", n, "")
        ratio("restore", "floor_read", n, "1.3")
        ratio("restore", "floor_read_dosattrib", n, "0.2 (16 cores), 1.0 (2)")
        ratio("restore_one_job", "floor_read_dosattrib", n, "")
        ratio("button4_all", "floor_read_dosattrib", n, "1.2")
        ratio("cli_restore", "floor_read", n, "1.3")
        ratio("collect_all", "floor_read", n, "")
        ratio("button1_fill", "scan", n, "")
        ratio("button1_fill", "cli_users", n, "2")
        ratio("button4_all", "collect_all", n, "1.5")
        ratio("button4_every_other", "collect_every_other", n, "1.5")
    print("| figure | users | median | floor | ratio | target |")
    print("|---|---|---|---|---|---|")
    for figure, n, t, f, r, target in rows:
        print(f"| {figure} | {n} | {t} | {f} | {r} | {target} |")

    print()
    print("| per user (µs) | " + " | ".join(str(n) for n in sizes) + " | growth |")
    print("|---|" + "---|" * (len(sizes) + 1))
    for name in ("floor_readdir", "scan", "cli_users", "floor_read", "restore", "cli_restore", "button1_fill",
                 "button3_select_all", "button4_all", "button4_every_other", "memo1_copy", "paste_request"):
        per = {n: m[(name, n)] * 1000 / n for n in sizes if (name, n) in m}
        if len(per) < 2:
            continue
        cells = [f"{per[n]:.2f}" if n in per else "–" for n in sizes]
        first, last = per[min(per)], per[max(per)]
        print(f"| {name} | " + " | ".join(cells) + f" | {last / first:.2f} |")

    cold_table(m)

    print()
    for users, peak_kib, line_bytes, users_peak_kib, name_bytes in memory:
        print(f"Peak memory of the whole-process restore of {users} users: {int(peak_kib) / 1024:.1f} MiB "
              f"(it wrote {int(line_bytes) / 2**20:.1f} MiB of lines); of `users`: "
              f"{int(users_peak_kib) / 1024:.1f} MiB (it wrote {int(name_bytes) / 2**20:.1f} MiB of names)")


def cold_table(m):
    """The cold runs against the cold serial floors, against the fastest
    fixed number of workers, and beside the same figure warm."""
    sizes = sorted({users for name, users in m if name.startswith("cold_")})
    if not sizes:
        return
    fixed = ("j64", "j128", "j256")
    rows = []
    for n in sizes:
        for walk, floor in (("scan", "floor_readdir_dosattrib"), ("restore", "floor_read_dosattrib")):
            floor_ms = m.get((f"cold_{floor}", n))
            figures = [walk, f"{walk}_one_job"] + [f"{walk}_{j}" for j in fixed]
            for figure in figures:
                t = m.get((f"cold_{figure}", n))
                if t is None or floor_ms is None:
                    continue
                rows.append((f"cold_{figure} / cold_{floor}", n, t, floor_ms, ""))
            runs = [(m[(f"cold_{walk}_{j}", n)], f"cold_{walk}_{j}") for j in fixed if (f"cold_{walk}_{j}", n) in m]
            if (f"cold_{walk}", n) in m and runs:
                best, name = min(runs)
                rows.append((f"cold_{walk} / fastest fixed ({name})", n, m[(f"cold_{walk}", n)], best,
                             "1.1" if walk == "restore" else ""))
            if (f"cold_{walk}", n) in m and (walk, n) in m:
                rows.append((f"cold_{walk} / {walk} (warm)", n, m[(f"cold_{walk}", n)], m[(walk, n)], ""))
    print()
    print("From a cold cache (the caches dropped before each run):")
    print()
    print("| figure | users | median | against | ratio | target |")
    print("|---|---|---|---|---|---|")
    for figure, n, t, f, target in rows:
        print(f"| {figure} | {n} | {t:.1f} ms | {f:.1f} ms | {t / f:.2f} | {target} |")


if __name__ == "__main__":
    main()
