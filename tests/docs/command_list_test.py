#!/usr/bin/env python3
"""Every command the modules register is in the user's guide, so that its list cannot drift.

The registered commands come from the running host (korv_commands): those of every group but
the host's own ("KORV"), with the default modules loaded, and the "C:" functions the modules
define, which a user types as commands too. Each must stand in docs/user-guide.md as a word in
back quotes (`name`, letter case aside; a "C:" function by its name after "C:").

    command_list_test.py KORV SOURCE_DIR
"""
import re
import subprocess
import sys

LIST = ('(foreach g (korv_commands) (foreach n (cdr g) (princ (strcat "\\nCMD " (car g) " " n))))'
        '(foreach n (korv_commands T) (princ (strcat "\\nFUN " n)))(princ "\\n")')


def main():
    korv, source = sys.argv[1:3]
    run = subprocess.run([korv, "-e", LIST], capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        print(f"korv failed ({run.returncode}):\n{run.stdout}\n{run.stderr}")
        return 1
    registered = []
    for line in run.stdout.split("\n"):
        parts = line.split()
        if len(parts) == 3 and parts[0] == "CMD" and parts[1] != "KORV":
            registered.append((parts[2], f"command of group {parts[1]}"))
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
