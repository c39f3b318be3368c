"""HUEZA.COM on the unicorn CPU emulator: the exact traffic the host scenario tests check, now
from the real 16-bit program, and the files compared with what the host build writes.

usage: unicorn_test.py HUEZA.COM HUEZA.elf build/hueza build/make-target PROBE.COM
Prints the stack high-water marks and the instruction counts after the tests.
"""
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import pc98dos
except ImportError as missing:  # a missing package must fail, not pass unseen
    print(f"the CPU emulator cannot be loaded ({missing}); tools/setup/ensure test installs it")
    sys.exit(1)

COM, ELF, HOST, MAKE_TARGET, PROBE = (os.path.abspath(p) for p in sys.argv[1:6])
# The V30 build (the 16-bit route) keeps MSP430's R4-R10 in memory words; it has no 386 check.
V30 = "__msp_r4" in pc98dos.elf_symbols(ELF)

# Shift-JIS texts the program writes.
WRONG_FILE = "  ------- File名 が不正です -------".encode("cp932")
WRONG_VERSION = "  ----- バージョン が不正です -----".encode("cp932")
WRONG_COUNT = "  --- パラメータの数 が不正です ---".encode("cp932")
USAGE = b"  USAGE : HUEZA { FILE\x96\xBC ( QK98.COM Ver 2.42 ) }"
SAVED = "データを更新しました。".encode("cp932")
REMAPPED = [(0x19, 0x05), (0x1C, 0x18), (0x1A, 0x13), (0x1B, 0x04), (0x1E, 0x48)]
CURSOR_OFF, CURSOR_ON = b"\x1b[>5h", b"\x1b[>5l"

HOST_KEYS = {"right": b"\x1b[C", "left": b"\x1b[D", "up": b"\x1b[A", "down": b"\x1b[B"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_target(directory, name="QK98.COM", patch=None, length=None):
    path = os.path.join(directory, name)
    subprocess.run([MAKE_TARGET, path], check=True)
    data = bytearray(read(path))
    for position, value in (patch or {}).items():  # 1-based, as the image counts
        data[position - 1] = value
    if length is not None:
        data = data[:length]
    write(path, data)
    return path


def run_dos(directory, keys, args="", **options):
    return pc98dos.Pc98Dos(COM, directory, args=args, keys=keys, **options).run()


def run_host(directory, keys, args=()):
    """build/hueza in a real pseudo-terminal with the same keys; waits for its end."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(directory)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color", "HOME": directory}
        os.execve(HOST, [HOST, *args], env)
    import fcntl, termios
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def drain(seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([fd], [], [], max(0.0, end - time.time()))
            if ready:
                try:
                    if not os.read(fd, 65536):
                        return
                except OSError:
                    return
    drain(0.4)
    for key in keys:
        data = HOST_KEYS.get(key, key.encode("latin-1") if isinstance(key, str) else key)
        if key.startswith("mark:"):
            continue
        os.write(fd, data)
        drain(0.12 if data == b"\x1b" else 0.05)
    deadline = time.time() + 10
    while time.time() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            os.close(fd)
            return os.waitstatus_to_exitcode(status)
        drain(0.05)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    raise AssertionError("the host build did not end")


class Bed(unittest.TestCase):
    def assertIn(self, member, container, msg=None):
        if member not in container:  # the console stream is long: show only what was looked for
            self.fail(msg or f"{member!r} not found in {len(container)} bytes")

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hueza-com-")
        pc98dos.RECORD_NAME = self.id().split(".")[-1]

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def sub(self, name):
        path = os.path.join(self.dir, name)
        os.makedirs(path, exist_ok=True)
        return path

    # The same keys on the same fresh target, in HUEZA.COM and in the host build; both end with 0.
    def run_dos_and_host(self, keys):
        dos_dir, host_dir = self.sub("dos"), self.sub("host")
        make_target(dos_dir)
        make_target(host_dir)
        m = run_dos(dos_dir, keys)
        self.assertEqual(m.exit_code, 0)
        self.assertEqual(run_host(host_dir, keys), 0)
        return m, dos_dir, host_dir

    def assert_keys_kept_remapped_and_put_back(self, m):
        calls = m.key_calls()
        user = pc98dos.default_key_table()
        # The console keeps the whole table and installs its own ...
        self.assertEqual(calls[0][:2], (0x0C, 0))
        self.assertEqual(calls[0][2], bytes(user))
        self.assertEqual(calls[1][:2], (0x0D, 0))
        own = calls[1][2]
        self.assertEqual(own[0:2], b"\x00\x62")
        self.assertEqual(own[16 * 10:16 * 10 + 2], b"\x00\x82")
        self.assertEqual(own[0x140 + 4 * 6:0x140 + 5 * 6], b"\x00\x3a\0\0\0\0")  # the up key: 0, its code
        # ... then the program keeps five, remaps them one by one, and puts them back.
        self.assertEqual([c[:2] for c in calls[2:7]], [(0x0C, k) for k, _ in REMAPPED])
        self.assertEqual([c[:2] for c in calls[7:12]], [(0x0D, k) for k, _ in REMAPPED])
        self.assertEqual([c[2] for c in calls[7:12]], [bytes([code, 0, 0, 0, 0, 0]) for _, code in REMAPPED])
        self.assertEqual([c[:2] for c in calls[-6:-1]], [(0x0D, k) for k, _ in REMAPPED])
        self.assertEqual([c[2] for c in calls[-6:-1]], [c[2] for c in calls[2:7]])
        self.assertEqual(calls[-1], (0x0D, 0, bytes(user)))
        self.assertEqual(bytes(m.key_table), bytes(user))

    def test_refusals_show_their_message_and_the_usage_and_end_with_status_1(self):
        cases = [
            ("no target", "", None, WRONG_FILE),
            ("two arguments", "A B", {}, WRONG_COUNT),
            ("wrong version", "", {17: ord("X")}, WRONG_VERSION),
            ("short target", "", {"length": 3499}, WRONG_VERSION),
        ]
        for name, args, target, message in cases:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                before = None
                if target is not None:
                    length = target.pop("length", None) if isinstance(target, dict) else None
                    path = make_target(self.dir, patch=target, length=length)
                    before = read(path)
                m = run_dos(self.dir, [], args=" " + args if args else "")
                self.assertEqual(m.exit_code, 1)
                lines = bytes(m.screen.stream).split(b"\r\n")
                self.assertIn(message, lines)
                self.assertIn(USAGE, lines)
                self.assertTrue(bytes(m.screen.stream).endswith(CURSOR_ON))
                self.assert_keys_kept_remapped_and_put_back(m)
                self.assertEqual(m.break_flag, 1)
                if before is not None:
                    self.assertEqual(read(os.path.join(self.dir, "QK98.COM")), before)
                self.assertFalse(m.of("write"))

    def test_an_edit_saved_equals_the_host_build_and_keeps_the_stamp(self):
        keys = ["right", "right", "down", "down", "left", "down", "right", "right", "right", "up",
                "down", "down", "down", "down", "down", "left", "\x1b", "y"]
        m, dos_dir, host_dir = self.run_dos_and_host(keys)
        saved = read(os.path.join(dos_dir, "QK98.COM"))
        self.assertNotEqual(saved, read(make_target(self.sub("fresh"))))
        self.assertEqual(saved, read(os.path.join(host_dir, "QK98.COM")))
        self.assertEqual(m.stamps[os.path.join(dos_dir, "QK98.COM")], pc98dos.OLD_STAMP)
        self.assertEqual([t[2] for t in m.of("write")], [3500])
        self.assertIn(SAVED, m.screen.text(2))
        self.assert_keys_kept_remapped_and_put_back(m)

    def test_stop_reaches_the_editor_as_code_3_and_does_not_end_it(self):
        path = make_target(self.dir)
        m = run_dos(self.dir, ["stop", "right", "stop", "\x1b", "y"])
        self.assertEqual(m.exit_code, 0)
        self.assertEqual([t[1] for t in m.of("key")][-5:], [0x07] * 5)  # never a reading that checks
        self.assertEqual(m.of("break")[:2], [("break", 1), ("break", 0)])
        self.assertNotEqual(read(path), read(make_target(self.sub("fresh"))))

    def test_a_target_gone_before_the_save_is_reported_and_ends_with_status_1(self):
        path = make_target(self.dir)
        m = run_dos(self.dir, ["right", lambda _: os.rename(path, path + ".away"), "\x1b", "y"])
        self.assertEqual(m.exit_code, 1)
        self.assertIn("   HUEZA Ver2.42  ----- 更新できませんでした。 -----\r\n".encode("cp932"), bytes(m.screen.stream))
        self.assertFalse(m.of("write"))
        self.assert_keys_kept_remapped_and_put_back(m)

    def test_declining_leaves_the_target_and_its_stamp(self):
        path = make_target(self.dir)
        before = read(path)
        m = run_dos(self.dir, ["right", "down", "right", "\x1b", "n"])
        self.assertEqual(m.exit_code, 0)
        self.assertEqual(read(path), before)
        self.assertFalse(m.of("write") or m.of("stamp"))
        self.assertEqual(m.stamps[path], pc98dos.OLD_STAMP)

    def test_exit_puts_back_keys_then_cursor_then_graphics(self):
        make_target(self.dir)
        m = run_dos(self.dir, ["\x1b", "n"])
        seen = []
        for t in m.traffic:
            if t[0] == "int" and t[1] == 0xDC:
                seen.append(f"DC{t[2]['ax']}")
            elif t[0] == "int" and t[1] == 0x21:
                seen.append("21")
            elif t[0] == "int" and t[1] == 0x18:
                seen.append(f"18/{t[2]['ax'] >> 8}")
            elif t[0] == "plane":
                seen.append(f"plane{t[1]:X}={t[2]:X}x{t[3]}")
            elif t[0] == "port":
                seen.append(f"port{t[1]}={t[2]}")
            elif t[0] == "exit":
                seen.append(f"exit{t[1]}")
        self.assertEqual(seen[-18:], [
            "DC25", "DC28", "DC26", "DC27", "DC30", "21", "21", "21", "21", "21",
            "planeA800=FFFFx16000", "planeB000=0x16000", "planeB800=0x16000", "planeE000=0x16000",
            "18/65", "port106=0", "DC0", "exit0"])
        self.assertTrue(m.sent_06h().endswith(CURSOR_ON))

    def test_cursor_sequences_go_one_character_at_a_time_through_06h(self):
        make_target(self.dir)
        m = run_dos(self.dir, ["\x1b", "n"])
        calls = [t[2] for t in m.of("int", 0x21) if t[2]["ax"] >> 8 == 6]
        self.assertTrue(all(c["ax"] == 0x0600 or c["ax"] >> 8 == 6 for c in calls))
        self.assertEqual(m.sent_06h(), CURSOR_OFF + CURSOR_ON)
        self.assertTrue(m.screen.cursor_shown)

    def test_analog_back_prepares_the_hidden_page_and_the_level_items_show_it(self):
        make_target(self.dir, patch={3387: 3, 3388: 4, 3389: 2, 3390: 8})
        m = run_dos(self.dir, ["down"] * 19 + ["right", "\x1b", "\x1b", "\x1b", "n"])
        seen = []
        for t in m.traffic:
            if t[0] == "int" and t[1] == 0x18:
                seen.append((0x18, t[2]["ax"] >> 8, t[2]["cx"] >> 8 if t[2]["ax"] >> 8 == 0x42 else None))
            elif t[0] == "port":
                seen.append(("port", t[1], t[2]))
            elif t[0] == "plane":
                seen.append(("plane", t[1], t[2], t[3]))
        start = [(0x18, 0x40, None), (0x18, 0x42, 0xC0), ("port", 0x6A, 1), ("port", 0xA8, 1),
                 ("port", 0xA4, 0), ("port", 0xA6, 0), (0x18, 0x41, None),
                 ("plane", 0xA800, 0xFFFF, 16000), ("plane", 0xB000, 0, 16000),
                 ("plane", 0xB800, 0, 16000), ("plane", 0xE000, 0, 16000)]
        self.assertEqual(seen[:11], start)
        levels, stepped = [("port", 0xAA, 4), ("port", 0xAC, 2), ("port", 0xAE, 8)], \
            [("port", 0xAA, 5), ("port", 0xAC, 2), ("port", 0xAE, 8)]
        show, hide = (0x18, 0x40, None), (0x18, 0x41, None)
        # On Green: levels then shown; the step; ESC hides; withdrawn: levels and shown again; ESC hides.
        self.assertEqual(seen[11:], levels + [show] + stepped + [hide] + stepped + [show, hide]
                         + start[7:] + [hide, ("port", 0x6A, 0)])
        # Every dot of page 0 is palette index 1 at the end.
        planes = [bytes(m.uc.mem_read(seg * 16, 32000)) for seg in (0xA800, 0xB000, 0xB800, 0xE000)]
        self.assertEqual(planes, [b"\xff" * 32000] + [b"\0" * 32000] * 3)

    def test_other_backs_touch_no_port_bios_function_or_plane(self):
        make_target(self.dir, patch={3387: 1})
        m = run_dos(self.dir, ["down"] * 20 + ["a", "a", "\x1b", "n"])
        self.assertFalse(m.of("port") or m.of("int", 0x18) or m.of("plane"))

    def test_samples_go_into_attribute_memory_over_the_first_15_label_cells(self):
        make_target(self.dir)
        m = run_dos(self.dir, ["mark:step", "right", "mark:end"])
        writes = [t for t in m.traffic if t[0] == "attr"]
        # Item 0's sample: row 4 from column 7, fifteen cells of one attribute, every time it is drawn.
        first = 3 * 160 + 6 * 2
        runs = [writes[i:i + 15] for i in range(0, len(writes), 15)]
        self.assertTrue(all(len(r) == 15 for r in runs))
        for r in runs:
            self.assertEqual([w[1] for w in r], [first + 2 * i for i in range(15)])
            self.assertEqual(len({w[2] for w in r}), 1)
        self.assertNotEqual(runs[0][0][2], runs[-1][0][2])  # the step changed it
        self.assertFalse(m.of("code"))  # codes reach A000h only through the console
        # The value field in yellow reverse, colour and reverse in one sequence.
        self.assertEqual([m.screen.attr_at(c, 4) for c in (25, 26)], [0xC5, 0xC5])
        self.assertIn(b"\x1b[0;33;7m 8", bytes(m.screen.stream))
        self.assertEqual(m.screen.attr_at(7, 4), runs[-1][0][2])

    def test_export_writes_the_same_qk_cfg_as_the_host_build(self):
        keys = ["right", "down", "right", "f", "\r", "\x1b", "n"]
        m, dos_dir, host_dir = self.run_dos_and_host(keys)
        cfg = read(os.path.join(dos_dir, "QK.CFG"))
        self.assertEqual(cfg, read(os.path.join(host_dir, "QK.CFG")))
        self.assertEqual(cfg.count(b"\r\n"), 103)
        temporary = os.path.join(dos_dir, "HUEZA$0.TMP")
        self.assertIn(("create", temporary, 0), m.traffic)
        self.assertIn(("rename", temporary, os.path.join(dos_dir, "QK.CFG")), m.traffic)

    def test_export_with_too_little_space_or_a_bad_name_writes_nothing(self):
        make_target(self.dir)
        m = run_dos(self.dir, ["f", "\r", " ", "\x1b", "n"], free_bytes=3000)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "QK.CFG")))
        self.assertIn("ディスクの空容量が足りません。".encode("cp932"), bytes(m.screen.stream))
        m = run_dos(self.dir, ["f", "B:X.CFG\r", " ", "\x1b", "n"])
        self.assertIn("異　常　終　了".encode("cp932"), bytes(m.screen.stream))
        self.assertEqual(m.exit_code, 0)

    def test_export_never_replaces_the_target_under_any_spelling(self):
        refusal = "File名 が不正です  ".encode("cp932") + b"----- Hit any key -----"
        host_dir = self.sub("host")
        make_target(host_dir)
        self.assertEqual(run_host(host_dir, ["\x1b", "y"]), 0)
        for typed in ("QK98.COM", "qk98.com", ".\\QK98.COM", "..\\Qk98.cOm"):
            with self.subTest(typed):
                path = make_target(self.dir)
                m = run_dos(self.dir, ["f", typed + "\r", "y", "\x1b", "y"])
                self.assertEqual(m.exit_code, 0)
                self.assertIn(refusal, bytes(m.screen.stream))
                self.assertEqual(read(path), read(os.path.join(host_dir, "QK98.COM")))
                self.assertFalse(any(t[0] == "rename" for t in m.traffic))

    def test_a_file_put_in_the_targets_place_is_left_alone(self):
        path = make_target(self.dir)
        for name, swap in (("shorter", lambda data: b"1A\t=x\r\n"), ("longer", lambda data: data + data),
                           ("another version", lambda data: data[:3] + b"QK98.COM 2.41 " + data[17:])):
            with self.subTest(name):
                make_target(self.dir)
                swapped = swap(read(path))
                m = run_dos(self.dir, ["e", "right", "\x1b", "y"], companion=lambda machine, child: write(path, swapped))
                self.assertEqual(m.exit_code, 1)
                self.assertIn(b"  ----- \x83o\x81[\x83W\x83\x87\x83\x93 \x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 -----",
                              bytes(m.screen.stream))
                self.assertEqual(read(path), swapped)

    def test_companion_runs_through_comspec_with_the_vectors_of_the_start_and_is_read_back(self):
        path = make_target(self.sub("TOOLS"))

        def companion(machine, child):
            data = bytearray(read(path))
            data[3403 - 1] = 5  # Normal
            write(path, data)
        m = run_dos(self.dir, ["c", "x"], args=" A:\\TOOLS\\QK98.COM", companion=companion)
        self.assertIsNone(m.exit_code)  # back in the editor, waiting for a key
        self.assertEqual(len(m.children), 1)
        child = m.children[0]
        self.assertEqual(child["program"], pc98dos.COMSPEC)
        self.assertEqual(child["tail"], "/c vovazu2 A:\\TOOLS -A:\\TOOLS\\QK.CFG")
        self.assertEqual(child["cr"], 13)
        # The child gets the vectors that were in force at start, and the remapped keys.
        self.assertEqual(child["vectors"], m.start_vectors)
        self.assertEqual(child["keys"][0x140 + 4 * 6], 0x05)
        self.assertLess(child["memory"] * 16, 0x10000)
        # Taken again afterwards.
        self.assertNotEqual(bytes(m.uc.mem_read(0x23 * 4, 4)), m.start_vectors[0x23 * 4:0x24 * 4])
        self.assertIn(b" ----- Hit any key -----", bytes(m.screen.stream))
        self.assertEqual(m.screen.text(12, 25, 26), b" 5")  # Normal's value, reloaded

    def test_editor_uses_editor_or_the_default(self):
        make_target(self.dir)
        m = run_dos(self.dir, ["e", "e", "\x1b", "n"], env={"EDITOR": "MIFES"})
        # GetEnv keeps two values; both runs see the same.
        self.assertEqual([c["tail"] for c in m.children], ["/c MIFES A:\\QK.CFG"] * 2)
        m = run_dos(self.dir, ["e", "\x1b", "n"])
        self.assertEqual([c["tail"] for c in m.children], ["/c VZ -Ta8 A:\\QK.CFG"])
        # An interpreter that cannot be run: nothing runs, nothing is reported, the editor goes on.
        m = run_dos(self.dir, ["c", "x", "\x1b", "n"], env={"COMSPEC": "A:\\NONE.COM"})
        self.assertEqual([c["program"] for c in m.children], ["A:\\NONE.COM"])
        self.assertEqual(m.exit_code, 0)
        self.assertIn(b" ----- Hit any key -----", bytes(m.screen.stream))

    def test_a_tail_over_126_bytes_runs_nothing_and_says_so(self):
        deep = "D" * 8 + "\\" + "E" * 8 + "\\" + "F" * 8 + "\\" + "G" * 8 + "\\" + "H" * 8 + "\\" + "I" * 8
        path = make_target(self.sub(deep.replace("\\", "/")))
        before = read(path)
        m = run_dos(self.dir, ["c", "x", "\x1b", "n"], args=f" A:\\{deep}\\QK98.COM")
        self.assertEqual(m.children, [])
        out = bytes(m.screen.stream)
        length = 20 + 2 * len("A:\\" + deep)
        self.assertIn(f"----- Command line too long for DOS ({length} > 126 bytes): nothing run -----".encode(), out)
        self.assertEqual(out.count(b"----- Hit any key -----"), 1)  # the message and the companion's pause share one
        self.assertEqual(m.exit_code, 0)
        self.assertEqual(read(path), before)

    def test_a_failed_save_puts_the_old_bytes_back_and_ends_with_the_dos_error(self):
        path = make_target(self.dir)
        before = read(path)
        m = pc98dos.Pc98Dos(COM, self.dir, keys=["right", "\x1b", "y"])
        m.write_faults = [29]  # write fault, through INT 24h and 59h
        m.run()
        self.assertEqual(m.exit_code, 29)
        self.assertIn(b"  ----- I/O error 29 -----", bytes(m.screen.stream))
        self.assertEqual(read(path), before)
        self.assertEqual(m.stamps[path], pc98dos.OLD_STAMP)
        self.assert_keys_kept_remapped_and_put_back(m)
        self.assertEqual(m.of("port")[-1], ("port", 0x6A, 0))
        self.assertEqual(m.error, 29)

    def test_an_export_onto_a_full_disk_leaves_no_file_behind(self):
        make_target(self.dir)
        m = pc98dos.Pc98Dos(COM, self.dir, keys=["f", "\r", " ", "\x1b", "n"])
        m.disk_room = 500
        m.run()
        self.assertEqual(m.exit_code, 0)
        cfg, temporary = os.path.join(self.dir, "QK.CFG"), os.path.join(self.dir, "HUEZA$0.TMP")
        self.assertEqual([t[1] for t in m.of("create")], [temporary])
        self.assertEqual(m.of("delete"), [("delete", temporary)])
        self.assertFalse(os.path.exists(cfg) or os.path.exists(temporary))
        self.assertIn("異　常　終　了".encode("cp932"), bytes(m.screen.stream))

    def files_here(self):
        return sorted(os.listdir(self.dir))

    def test_a_read_only_target_or_qk_cfg_is_never_written(self):
        # The bed's DOS, like DOSBox-X's, opens a read-only file for writing: the program must look.
        def read_only(name):
            return lambda m: m.attributes.__setitem__(os.path.join(self.dir, name), 0x21)
        cases = [
            ("target at start", ["\x1b", "y"], "QK98.COM", WRONG_FILE, 1),
            ("target before the save", ["right", read_only("QK98.COM"), "\x1b", "y"], None,
             "更新できませんでした。".encode("cp932"), 1),
            ("target after [C]", ["right", "c", read_only("QK98.COM"), "x", "\x1b", "y"], None,
             "更新できませんでした。".encode("cp932"), 1),
            ("QK.CFG", ["f", "\r", "y", "\x1b", "n"], "QK.CFG", "異　常　終　了".encode("cp932"), 0),
        ]
        for name, keys, marked, message, status in cases:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                path = make_target(self.dir)
                write(os.path.join(self.dir, "QK.CFG"), b"old\r\n")
                before = {n: read(os.path.join(self.dir, n)) for n in self.files_here()}
                m = pc98dos.Pc98Dos(COM, self.dir, keys=keys)
                if marked:
                    read_only(marked)(m)
                m.run()
                self.assertEqual(m.exit_code, status)
                self.assertIn(message, bytes(m.screen.stream))
                self.assertEqual({n: read(os.path.join(self.dir, n)) for n in self.files_here()}, before)
                self.assertFalse([t for t in m.of("write") if t[1] in (path, os.path.join(self.dir, "QK.CFG"))])
                self.assertEqual(m.stamps.get(path, pc98dos.OLD_STAMP), pc98dos.OLD_STAMP)

    def test_a_save_the_disk_drops_is_an_io_error_and_the_target_keeps_its_stamp(self):
        path = make_target(self.dir)
        before = read(path)
        m = pc98dos.Pc98Dos(COM, self.dir, keys=["right", "\x1b", "y"])
        m.drop_writes = True
        m.run()
        self.assertEqual(m.exit_code, 29)
        self.assertIn(b"  ----- I/O error 29 -----", bytes(m.screen.stream))
        self.assertNotIn(SAVED, bytes(m.screen.stream))
        self.assertEqual(read(path), before)
        self.assertEqual(m.stamps[path], pc98dos.OLD_STAMP)

    def test_the_critical_error_handler_answers_only_what_dos_allows(self):
        FAIL, IGNORE = 0x08, 0x20
        for allowed in range(0, 0x40, 0x08):  # every mix of fail, retry (10h) and ignore
            with self.subTest(f"allowed {allowed:02X}h"):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                path = make_target(self.dir)
                before = read(path)
                m = pc98dos.Pc98Dos(COM, self.dir, keys=["right", "\x1b", "y"])
                m.write_faults, m.allowed = [29], allowed
                m.run()
                expected = "fail" if allowed & FAIL else "ignore" if allowed & IGNORE else "abort"
                self.assertEqual(m.answers, [expected])
                # Failed or ignored, the save reports the write fault and the file is as it was.
                self.assertEqual(m.exit_code, "abort" if expected == "abort" else 29)
                self.assertEqual(read(path), before)
                self.assertNotIn(SAVED, bytes(m.screen.stream))
                # DOS's own end comes after the user's keys and break flag are back.
                self.assertEqual(bytes(m.key_table), bytes(pc98dos.default_key_table()))
                self.assertEqual(m.break_flag, 1)

    def test_a_save_that_comes_short_after_the_companion_shortened_the_target_puts_its_bytes_back(self):
        path = make_target(self.dir)

        def companion(machine, child):
            write(path, read(path)[:1000])
            machine.disk_room = 1000  # the 3500 bytes stop at 2000
        m = run_dos(self.dir, ["c", "x", "right", "\x1b", "y"], companion=companion)
        self.assertEqual(m.exit_code, 39)
        self.assertIn(b"  ----- I/O error 39 -----", bytes(m.screen.stream))
        self.assertEqual(read(path), read(make_target(self.sub("fresh")))[:1000])
        self.assertEqual(m.stamps[path], pc98dos.OLD_STAMP)

    def test_a_failed_replace_of_qk_cfg_leaves_it_as_it_was(self):
        # A write fault failed, or ignored where DOS does not allow failing (the write is lost).
        for allowed, answer in ((0x38, "fail"), (0x30, "ignore")):
            with self.subTest(answer):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                make_target(self.dir)
                cfg = os.path.join(self.dir, "QK.CFG")
                write(cfg, b"old\r\n")
                m = pc98dos.Pc98Dos(COM, self.dir, keys=["f", "\r", "y", " ", "\x1b", "n"])
                m.write_faults, m.allowed = [29], allowed
                m.stamps[cfg] = pc98dos.OLD_STAMP
                m.run()
                self.assertEqual(m.exit_code, 0)
                self.assertEqual(m.answers, [answer])
                self.assertIn("異　常　終　了".encode("cp932"), bytes(m.screen.stream))
                self.assertEqual(read(cfg), b"old\r\n")
                self.assertEqual(m.stamps[cfg], pc98dos.OLD_STAMP)
                self.assertEqual(self.files_here(), ["QK.CFG", "QK98.COM"])

    def test_control_keys_never_reach_the_typed_name(self):
        cases = [
            ("STOP", ["A", "B", "stop", "C", "\r"], "ABC"),
            ("CTRL+C and a TAB", ["AB\x03\tC\r"], "ABC"),
            ("ESC clears the line", ["XY", "\x1b", "ABC\r"], "ABC"),
            ("the cut through a double-byte character", ["ABCDEFGHIJK\x95\x5c\r"], "ABCDEFGHIJK"),
        ]
        for name, typed, expected in cases:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                make_target(self.dir)
                m = run_dos(self.dir, ["f", *typed, "\x1b", "n"])
                self.assertEqual(m.exit_code, 0)
                self.assertEqual(self.files_here(), sorted([expected, "QK98.COM"]))

    def test_after_a_companion_changes_directory_the_save_still_goes_to_the_file_opened(self):
        path = make_target(self.dir)
        other = make_target(self.sub("SUB"))
        before = read(other)

        def companion(machine, child):
            machine.cwd = "SUB"
        m = run_dos(self.dir, ["c", "x", "right", "\x1b", "y"], args=" QK98.COM", companion=companion)
        self.assertEqual(m.exit_code, 0)
        self.assertEqual(read(other), before)
        self.assertNotEqual(read(path), before)
        self.assertEqual({t[1] for t in m.of("open")}, {path})

    def test_a_tail_of_126_bytes_runs_and_one_of_127_does_not(self):
        make_target(self.dir)
        for length, runs in ((126, True), (127, False)):
            with self.subTest(length):
                editor = "E" * (length - len("/c  A:\\QK.CFG"))
                m = run_dos(self.dir, ["e", "x", "\x1b", "n"], env={"EDITOR": editor})
                self.assertEqual(m.exit_code, 0)
                self.assertEqual([len(c["tail"]) for c in m.children], [length] if runs else [])
                out = bytes(m.screen.stream)
                self.assertEqual(out.count(b"----- Hit any key -----"), 0 if runs else 1)
                self.assertEqual(b"Command line too long" in out, not runs)

    def test_the_whole_path_is_kept(self):
        name = "A:\\" + "\\".join(["SUBDIR%02d" % i for i in range(9)]) + "\\QK98.COM"  # 93 characters
        path = make_target(self.sub(name[3:-9].replace("\\", "/")))
        m = run_dos(self.dir, ["right", "\x1b", "y"], args=" " + name)
        self.assertEqual(m.exit_code, 0)
        self.assertEqual([t[1] for t in m.of("open")], [path, path])

    def test_the_start_up_clears_the_bss_runs_the_constructors_and_passes_the_status_on(self):
        m = pc98dos.Pc98Dos(PROBE, self.dir).run()  # the segment is painted 5Ah: only a clear BSS gives 0s
        self.assertEqual(m.exit_code, 42)  # 40 + 2 from its two constructors
        self.assertIsNotNone(m.memory_request)

    def test_an_8086_or_a_286_gets_the_message_and_nothing_else(self):
        make_target(self.dir)
        if V30:
            self.skipTest("the V30 build runs there: test_the_v30_build_runs_on_an_8086_and_a_286_alike")
        for cpu in ("286", "8086"):
            with self.subTest(cpu):
                m = pc98dos.Pc98Dos(COM, self.dir, keys=["\x1b", "y"], cpu=cpu).run()
                self.assertEqual(m.exit_code, 1)
                self.assertEqual(bytes(m.screen.stream),
                                 b"HUEZA needs an 80386 or later CPU; this one is an 8086, V30 or 80286.\r\n")
                self.assertFalse(m.of("int", 0xDC) or m.of("open"))

    def test_the_v30_build_runs_on_an_8086_and_a_286_alike(self):
        if not V30:
            self.skipTest("the 386 build refuses them: test_an_8086_or_a_286_gets_the_message_and_nothing_else")
        runs = {}
        for cpu in (None, "286", "8086"):
            with self.subTest(cpu):
                path = make_target(self.sub(cpu or "386"))
                m = pc98dos.Pc98Dos(COM, os.path.dirname(path), keys=["right", "\x1b", "y"], cpu=cpu).run()
                self.assertEqual(m.exit_code, 0)
                runs[cpu] = (bytes(m.screen.stream), read(path))
        self.assertEqual(runs["286"], runs[None])
        self.assertEqual(runs["8086"], runs[None])

    def test_a_memory_block_too_small_for_image_and_stack_is_refused(self):
        make_target(self.dir)
        m = pc98dos.Pc98Dos(COM, self.dir, keys=["\x1b", "y"], top_segment=pc98dos.PSP_SEGMENT + 0x800).run()
        self.assertEqual(m.exit_code, 1)
        self.assertEqual(bytes(m.screen.stream), b"HUEZA: not enough memory.\r\n")
        self.assertIsNone(m.memory_request)

    def test_stack_stays_under_20480_bytes_on_every_path(self):
        make_target(self.sub("TOOLS"))
        symbols = pc98dos.elf_symbols(ELF)
        runs = {
            "edit and save": ["right", "down", "right", "\x1b", "y"],
            "export": ["f", "\r", "\x1b", "n"],
            "child": ["c", "x", "e", "\x1b", "n"],
        }
        for name, keys in runs.items():
            m = run_dos(self.dir, keys, args=" A:\\TOOLS\\QK98.COM")
            self.assertEqual(m.exit_code, 0)
            used = m.stack_high_water(symbols["__bss_end"])
            Bed.figures[f"stack, {name}"] = used
            self.assertLess(used, symbols["__stack_top"] - symbols["__bss_end"], name)
        self.assertEqual(m.stack_top, symbols["__stack_top"])

    def test_instructions_for_one_value_step_and_one_item_move(self):
        make_target(self.dir)
        m = run_dos(self.dir, ["mark:value step", "right", "mark:item move", "down", "mark:end",
                               "\x1b", "n"])
        counts = dict(m.marks)
        self.assertEqual(set(counts), {"value step", "item move"})
        Bed.figures["instructions, value step (Frame 7 to 8)"] = counts["value step"]
        Bed.figures["instructions, item move"] = counts["item move"]
        self.assertGreater(counts["value step"], 0)

    figures = {}


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    if Bed.figures:
        for what, figure in Bed.figures.items():
            print(f"{what}: {figure}")
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
