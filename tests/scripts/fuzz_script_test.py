"""scripts/fuzz run in a tree of its own with stand-ins for setup, cmake and the targets: the jobs
its build is given, and its verdict on what the targets left behind (a crash is a finding, an
input that only ran slowly is not)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")

# A target that leaves the files named in its name's table in its artifact folder and exits
# with the status given there.
TARGET = """#!/bin/sh
for a in "$@"; do case "$a" in -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;; esac; done
echo "stat::number_of_executed_units: 5" >&2
for f in %s; do echo x >"$prefix$f"; done
exit %d
"""

# What each stand-in target leaves, and its exit status.
TARGETS = {
    "slow": (["slow-unit-0123"], 0),
    "crash": (["crash-4567", "slow-unit-89ab"], 1),
    "clean": ([], 0),
}


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class FuzzScript(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)
        with open(os.path.join(SOURCE, "scripts", "fuzz")) as f:
            write(os.path.join(self.top, "scripts", "fuzz"), f.read(), 0o755)
        write(os.path.join(self.top, "scripts", "setup"), "#!/bin/sh\nexit 0\n", 0o755)
        self.build = os.path.join(self.top, "build", "fuzz")
        self.cmake_log = os.path.join(self.top, "cmake.log")
        write(os.path.join(self.top, "path", "cmake"), '#!/bin/sh\necho "$@" >>"%s"\n' % self.cmake_log, 0o755)
        for name, (files, status) in TARGETS.items():
            write(os.path.join(self.top, "fuzz", name + "_fuzz.cpp"), "")
            write(os.path.join(self.top, "fuzz", "seeds", name, "seed"), "x")
            write(os.path.join(self.build, "bin", name + "_fuzz"), TARGET % (" ".join(files), status), 0o755)

    def run_fuzz(self, *args, jobs=None):
        env = dict(os.environ, PATH=os.path.join(self.top, "path") + os.pathsep + os.environ["PATH"])
        env.pop("KORV_JOBS", None)
        env.pop("KORV_FUZZ_BUILD_DIR", None)
        if jobs is not None:
            env["KORV_JOBS"] = jobs
        return subprocess.run([os.path.join(self.top, "scripts", "fuzz"), "-t", "1", *args], env=env,
                              capture_output=True, text=True, timeout=60)

    def build_jobs(self):
        with open(self.cmake_log) as f:
            builds = [line.split() for line in f if line.startswith("--build")]
        self.assertEqual(len(builds), 1)
        return builds[0][builds[0].index("-j") + 1]

    def test_the_build_takes_the_jobs_it_is_given_and_not_every_core(self):
        cores = os.cpu_count()
        cases = [((), None, str((cores + 1) // 2)), (("-j", "2"), None, "2"), ((), "3", "3"),
                 (("-j", "1"), "3", "1")]
        for args, env_jobs, want in cases:
            with self.subTest(args=args, KORV_JOBS=env_jobs):
                if os.path.exists(self.cmake_log):
                    os.remove(self.cmake_log)
                r = self.run_fuzz(*args, "clean", jobs=env_jobs)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(self.build_jobs(), want)
        r = self.run_fuzz("-j", "x", "clean")
        self.assertEqual(r.returncode, 2)
        self.assertIn("-j needs a number", r.stderr)

    def test_slow_inputs_are_no_finding_and_crashes_are(self):
        cases = [("slow", 0, "nothing found (1 slow inputs"), ("clean", 0, "nothing found\n"),
                 ("crash", 1, "FOUND (exit 1): ")]
        for target, status, said in cases:
            with self.subTest(target=target):
                r = self.run_fuzz(target)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                verdict = [line for line in r.stdout.splitlines(True) if line.startswith("fuzz: %s_fuzz: " % target)]
                self.assertEqual(len(verdict), 1, r.stdout)
                self.assertIn(said, verdict[0])
        # The crash is named, the slow input beside it only counted.
        self.assertIn("crash-4567", verdict[0])
        self.assertNotIn("slow-unit-89ab ", verdict[0].split("(1 slow")[0])


if __name__ == "__main__":
    unittest.main()
