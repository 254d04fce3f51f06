"""What the ezdxf checks of saved drawings share: the drawing read, nothing its audit has to
mend, each difference from what is expected collected, and all of them reported at the end."""
import sys

import ezdxf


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
