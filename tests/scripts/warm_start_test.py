"""scripts/korv's warm start: a run after a build starts the program without building again,
and any change to the tree sends the next run through the build, but in the folders the build
says it never reads.

    warm_start_test.py SOURCE_DIR WORK_DIR

A small checkout of its own stands for the project: scripts/korv copied from the source, a
setup that does nothing, and a CMake project whose program korv prints the line of a source
file, with the real check of a warm start (apps/korv/warm_check/warm_check.cpp). A run built
when it wrote to standard error (the build's progress); a warm run writes nothing there.
"""
import os
import shutil
import subprocess
import sys

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(warm_start_tree CXX)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_executable(korv_warm_check %s)
set(_korv ${CMAKE_BINARY_DIR}/bin/korv)
add_custom_command(OUTPUT ${_korv}
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/korv.sh ${_korv}
                   DEPENDS ${CMAKE_SOURCE_DIR}/src/korv.sh)
add_custom_target(korv DEPENDS ${_korv})
add_dependencies(korv korv_warm_check)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/korv-unread-folders CONTENT "${CMAKE_SOURCE_DIR}/docs\\n")
"""

OLD = 946684800  # 2000-01-01: a time from before any build


def program(text):
    return "#!/bin/sh\necho %s\n" % text


def write(path, text, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if executable:
        os.chmod(path, 0o755)


def main():
    source, work = sys.argv[1], sys.argv[2]
    top = os.path.join(work, "tree")
    shutil.rmtree(work, ignore_errors=True)
    write(os.path.join(top, "CMakeLists.txt"),
          PROJECT % os.path.join(source, "apps", "korv", "warm_check", "warm_check.cpp"))
    os.makedirs(os.path.join(top, "scripts"))
    shutil.copy(os.path.join(source, "scripts", "korv"), os.path.join(top, "scripts", "korv"))
    write(os.path.join(top, "scripts", "setup"), "#!/bin/sh\nexit 0\n", executable=True)
    write(os.path.join(top, "src", "korv.sh"), program("v1"), executable=True)
    # A checkout, as the project's tree is; its build folders ignored, another one there before
    # the first build (a folder added at the top changes the top, as any added file does).
    write(os.path.join(top, ".gitignore"), "/build/\n/build-*/\n")
    write(os.path.join(top, "build-other", "note"), "before\n")
    # A folder the build says it never reads.
    write(os.path.join(top, "docs", "notes.md"), "notes\n")
    env = {k: v for k, v in os.environ.items() if k != "KORV_BUILD_DIR"}
    git = ["git", "-C", top, "-c", "user.name=korv", "-c", "user.email=korv@localhost"]
    for args in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "tree"]):
        subprocess.run(git + args, check=True, capture_output=True)

    failures = []

    def run(expect_build, expect_out, what):
        r = subprocess.run([os.path.join(top, "scripts", "korv")], cwd=top, env=env, capture_output=True,
                           text=True, timeout=240)
        built = r.stderr.strip() != ""
        if r.returncode != 0:
            failures.append("%s: exit status %d\n%s" % (what, r.returncode, r.stderr))
        elif built != expect_build:
            failures.append("%s: %s" % (what, "built" if built else "did not build"))
        elif expect_out is not None and r.stdout.strip() != expect_out:
            failures.append("%s: printed %r, expected %r" % (what, r.stdout.strip(), expect_out))

    run(True, "v1", "the first run")
    run(False, "v1", "the run after it")

    src = os.path.join(top, "src")

    def copy_with_old_time(p):
        write(p, program("v3"), executable=True)
        os.utime(p, (OLD, OLD))

    # (what, the change, whether the next run builds, what it prints then: None when the build
    # itself may not see the change, as a file with an old time)
    cases = [
        ("an edit of a source", lambda: write(os.path.join(src, "korv.sh"), program("v2"), True), True, "v2"),
        ("a file copied over with an old time", lambda: copy_with_old_time(os.path.join(src, "korv.sh")), True,
         None),
        ("a file added in a new folder", lambda: write(os.path.join(src, "more", "a.txt"), "a\n"), True, None),
        ("a file renamed", lambda: os.rename(os.path.join(src, "more", "a.txt"), os.path.join(src, "more", "b.txt")),
         True, None),
        ("a file removed", lambda: os.remove(os.path.join(src, "more", "b.txt")), True, None),
        ("a file written in the build folder", lambda: write(os.path.join(top, "build", "run", "x"), "x\n"), False,
         None),
        ("a file written in another build folder", lambda: write(os.path.join(top, "build-other", "x"), "x\n"),
         False, None),
        ("a file written in .git", lambda: write(os.path.join(top, ".git", "x"), "x\n"), False, None),
        ("an edit in a folder the build never reads", lambda: write(os.path.join(top, "docs", "notes.md"), "n\n"),
         False, None),
        ("a file added in a folder the build never reads", lambda: write(os.path.join(top, "docs", "more.md"), "m\n"),
         False, None),
    ]
    for what, change, builds, out in cases:
        change()
        run(builds, out, "after " + what)
        run(False, None, "the run after " + what)

    # A build that fails leaves no stamp: the next run builds again, and once it succeeds the
    # run after it is warm.
    write(os.path.join(top, "CMakeLists.txt"), "this is no CMake\n")
    r = subprocess.run([os.path.join(top, "scripts", "korv")], cwd=top, env=env, capture_output=True, text=True,
                       timeout=240)
    if r.returncode == 0:
        failures.append("a broken build: the run succeeded")
    write(os.path.join(top, "CMakeLists.txt"),
          PROJECT % os.path.join(source, "apps", "korv", "warm_check", "warm_check.cpp"))
    run(True, None, "the run after a broken build")
    run(False, None, "the run after the build mended")

    for f in failures:
        print("FAIL " + f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
