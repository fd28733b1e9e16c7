#!/usr/bin/env python3
"""Sentence ends on the French development set must stay good enough.

  sbd_score_test.py DATA_DIR MIN_PRECISION MIN_RECALL TOOL...

Runs TOOL (koravel-sbd, after its runner when cross-built) on DATA_DIR/ud_fr_dev.cp1252.txt, scores its output
with DATA_DIR/score.py and fails when precision or recall falls below the
given minimum. A fall usually means an abbreviation-list entry that swallows
real sentence ends (recall) or a missing one (precision).
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 5:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    data, tool = sys.argv[1], sys.argv[4:]
    min_p, min_r = float(sys.argv[2]), float(sys.argv[3])
    source = os.path.join(data, "ud_fr_dev.cp1252.txt")
    run = subprocess.run(tool + [source], capture_output=True)
    if run.returncode != 0:
        print(f"FAIL: {tool} exited {run.returncode}: {run.stderr.decode(errors='replace')}")
        return 1
    with tempfile.NamedTemporaryFile("wb", suffix=".pred", delete=False) as f:
        f.write(run.stdout)
        pred = f.name
    try:
        score = subprocess.run([sys.executable, os.path.join(data, "score.py"), pred, "--json"],
                               capture_output=True, text=True)
        if score.returncode != 0:
            print(f"FAIL: score.py exited {score.returncode}: {score.stderr}")
            return 1
        s = json.loads(score.stdout)
    finally:
        os.unlink(pred)
    print(f"P={s['precision']:.4f} R={s['recall']:.4f} F1={s['f1']:.4f} "
          f"(tp={s['tp']} fp={s['fp']} fn={s['fn']}), "
          f"exact paragraphs {s['exact_paragraphs']}/{s['paragraphs']}")
    ok = s["precision"] >= min_p and s["recall"] >= min_r
    if not ok:
        print(f"FAIL: below P {min_p} / R {min_r}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
