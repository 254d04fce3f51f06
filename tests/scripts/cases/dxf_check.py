"""What the ezdxf checks of saved drawings share: the drawing read, nothing its audit has to
mend, each difference from what is expected collected, and all of them reported at the end."""
import os
import subprocess
import sys

import ezdxf


def korv_saved(problems, name, args, expressions, out, timeout=300):
    """Runs korv (args: the program and its options) with each expression given by -e, saving to
    out; the finished run, or None with the failure noted in problems when korv failed or saved
    nothing."""
    for e in expressions:
        args = args + ["-e", e]
    if os.path.exists(out):
        os.remove(out)
    done = subprocess.run(args + ["-o", out], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=timeout)
    if done.returncode != 0 or not os.path.exists(out):
        problems.append(f"{name}: korv failed ({done.returncode}): {done.stdout[-2000:]} {done.stderr[-2000:]}")
        return None
    return done


def match_once(problems, name, got, wanted, same):
    """Each wanted item found once among those got (same(got, wanted) says whether they agree); the
    ones not found and those left over noted in problems."""
    left = list(got)
    for w in wanted:
        found = next((g for g in left if same(g, w)), None)
        if found is None:
            problems.append(f"{name}: {w!r} not found among {left!r}")
        else:
            left.remove(found)
    if left:
        problems.append(f"{name}: left over {left!r}")


class DrawingCheck:
    def __init__(self, path):
        self.doc = ezdxf.readfile(path)
        self.problems = []

    def check(self, what, got, want):
        if got != want:
            self.problems.append(f"{what}: {got!r}, expected {want!r}")

    def audit(self):
        auditor = self.doc.audit()
        self.check("audit", [e.message for e in auditor.errors + auditor.fixes], [])

    def finish(self, passed="ok"):
        if self.problems:
            print("\n".join(self.problems))
            sys.exit(1)
        print(passed)
