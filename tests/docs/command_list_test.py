#!/usr/bin/env python3
"""Every command the modules register is in the user's guide, so that its list cannot drift.

The registered commands come from the running program: a test module loaded after the default
modules lists the main module's registry: its host commands, and its "C:" functions, which a
user types as commands too. Each must stand in docs/user-guide.md as a word in back quotes
(`name`, letter case aside; a "C:" function by its name after "C:").

    command_list_test.py KORV LIST_MODULE SOURCE_DIR
"""
import re
import subprocess
import sys


def main():
    korv, module, source = sys.argv[1:4]
    run = subprocess.run([korv, "-m", "mv_korv", "-m", "korvm", "-m", module, "-e", "(cmdlist-print)"],
                         capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        print(f"korv failed ({run.returncode}):\n{run.stdout}\n{run.stderr}")
        return 1
    registered = []
    for line in run.stdout.split("\n"):
        parts = line.split()
        if len(parts) == 2 and parts[0] == "CMD":
            registered.append((parts[1], "command"))
        elif len(parts) == 2 and parts[0] == "FUN":
            registered.append((parts[1][2:], "script command " + parts[1]))
    if not registered:
        print(f"no command of the modules found; korv printed:\n{run.stdout}\n{run.stderr}")
        return 1
    guide = open(f"{source}/docs/user-guide.md", encoding="utf-8").read()
    described = {w.upper() for w in re.findall(r"`[('\"]*([^`\s()\"]+)", guide)}
    missing = sorted({f"{name} ({what})" for name, what in registered if name.upper() not in described})
    print(f"{len(registered)} registered, {len(missing)} not in docs/user-guide.md")
    for m in missing:
        print(f"  {m}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
