#!/usr/bin/env python3
"""Moves the memory file system's set-up in emscripten's hueza.js off the script's top level:

  late_fs_init.py hueza.js

The set-up creates its directories by looking each one up first, and a failed look-up throws. A
throw with the top level on the stack makes V8 parse the whole script again for its source
positions; from a microtask only the small functions on the stack are parsed. The microtask runs
as soon as the script has, often while the module is still compiling; preRun, where the file
system is first used, sets it up if it has not been. Written for Debian's emscripten 3.1.6:
where the glue reads otherwise, the file is left as it is and the build says so.
"""
import sys

TOP_LEVEL = "FS.staticInit();"
PRE_RUN = "function preRun(){"
# Whichever comes first sets it up, once (preRun may run again while a run dependency is open).
ONCE = "if(!FS.nameTable)FS.staticInit();"
SOON = "queueMicrotask(()=>{" + ONCE + "});"
LATE = PRE_RUN + ONCE


def main():
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        glue = f.read()
    if ONCE in glue:
        return 0  # done already
    if glue.count(TOP_LEVEL) != 1 or glue.count(PRE_RUN) != 1:
        print(f"late_fs_init.py: {path} is not the glue this was written for; left as it is", file=sys.stderr)
        return 0
    glue = glue.replace(TOP_LEVEL, SOON).replace(PRE_RUN, LATE)
    with open(path, "w", encoding="utf-8") as f:
        f.write(glue)
    return 0


if __name__ == "__main__":
    sys.exit(main())
