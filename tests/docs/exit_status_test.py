#!/usr/bin/env python3
"""The exit statuses: the manual page, both READMEs and --help give one list, each status once,
and the program returns what they say for each kind of run.

  exit_status_test.py SOURCE_DIR HUEZA DEMO_TARGET
"""
import os
import pty
import re
import resource
import select
import shutil
import subprocess
import sys
import tempfile
import time

root, hueza, demo = sys.argv[1:4]
failures = []
Statuses = ["0", "1", "2", "5+"]


def key(tag):
    tag = " ".join(tag.replace("`", "").split())
    return "5+" if re.fullmatch(r"5(\+| or more| 以上)", tag) else tag


def man_list():
    text = open(f"{root}/doc/hueza.1", encoding="utf-8").read()
    section = text.split(".SH EXIT STATUS", 1)[1].split("\n.SH ", 1)[0]
    entries = []
    for item in section.split(".TP\n")[1:]:
        tag, _, body = item.partition("\n")
        tag = re.sub(r'^\.BR? ', "", tag).replace('"', "")
        body = re.sub(r"^\.[A-Z]+ ?", "", body, flags=re.M).replace("\\-", "-")
        entries.append((key(tag), " ".join(body.split())))
    return entries


def readme_list(path, heading):
    text = open(f"{root}/{path}", encoding="utf-8").read()
    section = text.split(f"\n## {heading}\n", 1)[1].split("\n## ", 1)[0]
    rows = [r for r in section.splitlines() if r.startswith("|")][2:]  # past the head and its rule
    return [(key(r.split("|")[1]), r.split("|", 2)[2].replace("`", "")) for r in rows]


def help_list():
    out = subprocess.run([hueza, "--help"], capture_output=True, text=True).stdout
    block = out.split("\nExit status:\n", 1)[1].split("\n\n", 1)[0]
    entries = []
    for line in block.splitlines():
        if m := re.match(r"  (\S+)\s+(.*)", line):
            entries.append([key(m.group(1)), m.group(2)])
        else:
            entries[-1][1] += " " + line.strip()
    return [tuple(e) for e in entries]


lists = {"man hueza": man_list(), "README.md": readme_list("README.md", "Exit status"),
         "README.ja.md": readme_list("README.ja.md", "終了コード"), "hueza --help": help_list()}
for name, entries in lists.items():
    tags = [t for t, _ in entries]
    if tags != Statuses:
        failures.append(f"{name} lists the statuses {tags}, not {Statuses} each once")

work = tempfile.mkdtemp()
for name in ("A.COM", "SAME.COM", "B.COM"):
    shutil.copy(demo, f"{work}/{name}")
with open(f"{work}/B.COM", "r+b") as f:  # Information 1, 6 in the demo, is 5 here
    f.seek(3397 - 1)
    f.write(b"\x05")
with open(f"{work}/BAD.CFG", "wb") as f:
    f.write(b"not a QK.CFG\r\n")
subprocess.run([hueza, "--export", "A.COM", "A.CFG"], cwd=work, check=True)


def run_plain(args, limit=None):
    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([hueza, *args], cwd=work, capture_output=True, preexec_fn=limited).returncode


def run_in_terminal(args):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.environ.update(TERM="xterm-256color", COLORTERM="truecolor")
        os.execv(hueza, [hueza, *args])
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if select.select([fd], [], [], 0.1)[0]:
            try:
                os.read(fd, 65536)
            except OSError:
                pass
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None


# Each run, the status it must give, and a word the documents' entry for it uses (English, Japanese).
cases = [
    (["--help"], run_plain, "0", "--help", "--help"),
    (["--version"], run_plain, "0", "--version", "--version"),
    (["--print", "A.COM"], run_plain, "0", "script mode", "スクリプト"),
    (["--diff", "A.COM", "SAME.COM"], run_plain, "0", "no difference", "違いがない"),
    (["NOT-THERE.COM"], run_in_terminal, "1", "missing", "ない"),
    (["A.COM", "B.COM"], run_in_terminal, "1", "more than one FILE", "二つ以上の FILE"),
    (["--print", "NOT-THERE.COM"], run_plain, "1", "missing", "ない"),
    (["--apply", "BAD.CFG", "A.COM"], run_plain, "1", "QK.CFG", "QK.CFG"),
    (["--export", "A.COM", "A.CFG"], run_plain, "1", "export", "出力"),
    (["--diff", "A.COM", "B.COM"], run_plain, "1", "with differences", "違いがある"),
    (["--unknown"], run_plain, "2", "unknown option", "知らないオプション"),
    (["--print"], run_plain, "2", "operands", "オペランド"),
    (["--export", "--force", "A.COM", "./A.COM"], run_plain, "2", "target", "対象"),
    (["--diff", "A.COM", "NOT-THERE.COM"], run_plain, "2", "--diff when a file is refused",
     "--diff でファイルを受け付けない"),
    (["--apply", "A.CFG", "B.COM"], lambda a: run_plain(a, limit=1024), "5+", "full disk", "一杯"),
]
for args, run, status, english, japanese in cases:
    got = run(args)
    shown = "hueza " + " ".join(args)
    if got is None:
        failures.append(f"{shown}: did not end")
        continue
    if (key(str(got)) if got < 5 else "5+") != status:
        failures.append(f"{shown}: status {got}, the documents say {status}")
    for name, entries in lists.items():
        word = japanese if name == "README.ja.md" else english
        said = dict(entries).get(status, "")
        if word not in said:
            failures.append(f"{name}: the entry for {status} does not name what {shown} is ({word!r})")
shutil.rmtree(work)
if failures:
    sys.exit("\n".join(failures))
print(f"{len(lists)} documents list {Statuses} once each; {len(cases)} runs return what they say")
