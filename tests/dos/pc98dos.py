"""HUEZA.COM on a CPU emulator: a PC-98 with MS-DOS modelled just far enough for the program.

unicorn runs the real-mode code. INT 21h, 18h and DCh and the I/O ports are hooked and carried
out here; text VRAM (A000h codes, A200h attributes) and the graphics planes are memory the
program writes into. Everything the program sends is recorded in order, for the tests to check.

The power-on key-definition table below restates, on purpose, what the stand-in PC-98 in C++
(platform/pc98/Keyboard) holds: written again from the MS-DOS facts, it is an independent check,
so a slip in either copy shows as a difference instead of being shared by both.
"""
import hashlib
import os
import re
import subprocess

from unicorn import (Uc, UcError, UC_ARCH_X86, UC_MODE_16, UC_HOOK_INTR, UC_HOOK_INSN,
                     UC_HOOK_MEM_WRITE, UC_HOOK_CODE)
from unicorn.x86_const import (UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX,
                               UC_X86_REG_SI, UC_X86_REG_DI, UC_X86_REG_DS, UC_X86_REG_ES,
                               UC_X86_REG_CS, UC_X86_REG_SS, UC_X86_REG_IP, UC_X86_REG_ESP,
                               UC_X86_REG_EFLAGS, UC_X86_INS_OUT, UC_X86_INS_IN)

PSP_SEGMENT = 0x1000
ENV_SEGMENT = 0x0E00
TOP_SEGMENT = 0xA000
COMSPEC = "A:\\COMMAND.COM"
OLD_STAMP = (0x645C, 0x1ECF)  # 1995-06-15 12:34:56 as DOS time, date
NOW_STAMP = (0x8000, 0x5A94)  # what DOS gives a file written without 5701h
CRITICAL_RETURN_SEGMENT, CRITICAL_RETURN_OFFSET = 0xF000, 0xFF00

# With HUEZA_RECORD_DIR set, each run is written down under this name (tools/record-runs).
RECORD_NAME = None

# Editing keys in INT DCh order (key numbers 15h..1Fh).
EDITING = ["rollup", "rolldown", "ins", "del", "up", "left", "right", "down", "home", "help", "shifthome"]


def default_key_table():
    """The 386-byte INT DCh table (AX=0) as MS-DOS has it at power-on."""
    table = bytearray(386)
    letters = "STUVWEJPQZ"
    labels = [" C1  ", " CU  ", " CA  ", " S1  ", " SU  ", "VOID ", "NWL  ", "INS  ", "REP  ", " ^Z  "]
    shift_labels = ["dir a", "dir b", "copy ", "del  ", "ren  ", "chkda", "chkdb", "type ", "date ", "time "]
    shift_seq = ["dir a:\r", "dir b:\r", "copy ", "del ", "ren ", "chkdsk a:\r", "chkdsk b:\r", "type ",
                 "date\r", "time\r"]
    def put(i, label, seq):
        field = bytearray(16)
        field[0] = 0xFE
        field[1:6] = label.encode()
        s = seq.encode()[:9]
        field[6:6 + len(s)] = s
        table[i * 16:(i + 1) * 16] = field
    for i in range(10):
        put(i, labels[i], "\x1b" + letters[i])
        put(10 + i, shift_labels[i], shift_seq[i])
    editing = [b"", b"", b"\x1bP", b"\x1bD", b"\x0b", b"\x08", b"\x0c", b"\x0a", b"\x1a", b"", b"\x1e"]
    for i, seq in enumerate(editing):
        table[0x140 + i * 6:0x140 + i * 6 + len(seq)] = seq
    return table


def definition_bytes(field):
    """What a key sends: "0, code" for a key with no character, else up to the first 00h."""
    if len(field) > 1 and field[0] == 0 and field[1] != 0:
        return bytes([0, field[1]])
    out = bytearray()
    for b in field:
        if b == 0:
            break
        out.append(b)
    return bytes(out)


def is_lead(b):
    return 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC


class Screen:
    """The DOS console driver's part: escape sequences, cursor, attributes, Shift-JIS cells."""
    COLOR_BITS = [0x00, 0x40, 0x80, 0xC0, 0x20, 0x60, 0xA0, 0xE0]

    def __init__(self):
        self.cells = [[b" ", 0xE1] for _ in range(80 * 25)]
        self.col = self.row = 0
        self.attr = 0xE1
        self.cursor_shown = True
        self.bells = 0
        self.cleared = False
        self.stream = bytearray()  # every byte sent to the console, in order
        self._esc = None
        self._lead = None

    def text(self, row, first=1, last=80):
        return b"".join(self.cells[(row - 1) * 80 + c][0] for c in range(first - 1, last))

    def attr_at(self, col, row):
        return self.cells[(row - 1) * 80 + col - 1][1]

    def _put(self, code, width):
        if self.col + width > 80:
            self.col = 0
            self._linefeed()
        i = self.row * 80 + self.col
        self.cells[i] = [code, self.attr]
        if width == 2:
            self.cells[i + 1] = [b"", self.attr]
        self.col += width
        if self.col >= 80:
            self.col = 0
            self._linefeed()

    def _linefeed(self):
        if self.row < 24:
            self.row += 1
        else:
            self.cells = self.cells[80:] + [[b" ", 0xE1] for _ in range(80)]

    def _sequence(self, params, final):
        if params.startswith(">"):
            if params == ">5":
                self.cursor_shown = final == "l"
            return
        nums = [int(p) if p else 0 for p in params.split(";")] if params else []
        if final in "Hf":
            row = nums[0] if nums and nums[0] else 1
            col = nums[1] if len(nums) > 1 and nums[1] else 1
            self.row, self.col = min(row, 25) - 1, min(col, 80) - 1
        elif final == "J":
            self.cells = [[b" ", self.attr] for _ in range(80 * 25)]
            self.row = self.col = 0
            self.cleared = True
        elif final == "m":
            # As DOSBox-X's PC-98 console does it: each sequence sets the whole attribute anew.
            self.attr = 0xE1
            for n in nums or [0]:
                if n == 0:
                    self.attr = 0xE1
                elif 30 <= n <= 37:
                    self.attr = (self.attr & 0x1E) | self.COLOR_BITS[n - 30] | 1
                elif n == 7:
                    self.attr |= 0x04

    def out(self, b):
        self.stream.append(b)
        if self._esc is not None:
            if self._esc == "" and b != ord("["):
                self._esc = None
                return
            if self._esc == "" or not (0x40 <= b <= 0x7E):
                self._esc += chr(b)
                return
            params = self._esc[1:]
            self._esc = None
            self._sequence(params, chr(b))
            return
        if self._lead is not None:
            lead, self._lead = self._lead, None
            half = lead == 0x85 or (lead == 0x86 and b <= 0x9E)
            self._put(bytes([lead, b]), 1 if half else 2)
            return
        if b == 0x1B:
            self._esc = ""
        elif b == 7:
            self.bells += 1
        elif b == 13:
            self.col = 0
        elif b == 10:
            self._linefeed()
        elif b == 8:
            self.col = max(0, self.col - 1)
        elif is_lead(b):
            self._lead = b
        else:
            self._put(bytes([b]), 1)


class Pc98Dos:
    def __init__(self, com, directory, args="", keys=(), env=None, free_bytes=None, companion=None,
                 cpu=None, top_segment=TOP_SEGMENT):
        with open(com, "rb") as f:
            self.com = f.read()
        self.dir = directory
        self.keys = list(keys)
        self.pending = bytearray()
        self.screen = Screen()
        self.key_table = default_key_table()
        self.user_key_table = bytes(self.key_table)
        self.traffic = []      # ("int", n, regs-dict, data) / ("port", port, value) / ("attr", off, value) / ("plane", seg, value, count)
        self.files = {}        # handle -> dict(name, pos, written, stamp_set)
        self.stamps = {}       # upper-case name -> (time, date)
        self.next_handle = 5
        self.exit_code = None
        self.error = 0
        self.break_flag = 1
        self.free_bytes = free_bytes
        self.companion = companion
        self.children = []
        self.stack_top = None
        self.memory_request = None
        self.counting = False
        self.count = 0
        self.marks = []        # (what, instructions) for counted windows
        self.cpu = cpu
        self.lowest_esp = 0x10000
        self.write_faults = []  # DOS errors the next writes meet, each a critical error through INT 24h
        self.allowed = 0x38     # the actions DOS allows on them: 08h fail, 10h retry, 20h ignore
        self.answers = []       # what the program's INT 24h handler answered, in order
        self.disk_room = None   # bytes the disk has left; None for plenty
        self.drop_writes = False  # writes succeed and store nothing, as on a write-protected image in DOSBox-X
        self.attributes = {}    # host path -> DOS attribute bits (01h read-only); opens ignore them, as DOSBox-X's do
        self.cwd = ""           # the current directory below A:\, kept for the whole system as DOS keeps it
        self._critical = None   # the call INT 24h was raised for
        self._resume = None     # (CS, IP) to go on from after the run stopped for a jump
        env = dict(env or {})
        env.setdefault("COMSPEC", COMSPEC)
        self.env = env

        uc = self.uc = Uc(UC_ARCH_X86, UC_MODE_16)
        uc.mem_map(0, 0x100000)
        for n in range(256):  # each vector points at its own spot in the BIOS area
            uc.mem_write(n * 4, bytes([n * 4 & 0xFF, 0, 0x00, 0xF0]))
        # Where INT 24h returns to in DOS: an INT F1h that hands the answer to the bed.
        uc.mem_write(CRITICAL_RETURN_SEGMENT * 16 + CRITICAL_RETURN_OFFSET, b"\xCD\xF1")
        self.start_vectors = bytes(uc.mem_read(0, 0x400))
        base = PSP_SEGMENT * 16
        # Paint the segment so the stack's high-water mark can be read afterwards.
        uc.mem_write(base, b"\x5A" * 0x10000)
        psp = bytearray(256)
        psp[0:2] = b"\xCD\x20"
        psp[2:4] = top_segment.to_bytes(2, "little")
        psp[0x2C:0x2E] = ENV_SEGMENT.to_bytes(2, "little")
        tail = args.encode("latin-1") if isinstance(args, str) else args
        psp[0x80] = len(tail)
        psp[0x81:0x81 + len(tail)] = tail
        psp[0x81 + len(tail)] = 13
        uc.mem_write(base, bytes(psp))
        uc.mem_write(base + 0x100, self.com)
        block = b"".join(f"{k}={v}".encode("latin-1") + b"\0" for k, v in env.items()) + b"\0\x01\0A:\\HUEZA.COM\0"
        uc.mem_write(ENV_SEGMENT * 16, block)
        for reg in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
            uc.reg_write(reg, PSP_SEGMENT)
        uc.reg_write(UC_X86_REG_ESP, 0xFFFE)
        uc.mem_write(base + 0xFFFE, b"\0\0")
        uc.hook_add(UC_HOOK_INTR, self._interrupt)
        uc.hook_add(UC_HOOK_INSN, self._out, None, 1, 0, UC_X86_INS_OUT)
        uc.hook_add(UC_HOOK_INSN, self._in, None, 1, 0, UC_X86_INS_IN)
        uc.hook_add(UC_HOOK_MEM_WRITE, self._text_write, None, 0xA0000, 0xA3FFF)
        uc.hook_add(UC_HOOK_MEM_WRITE, self._plane_write, None, 0xA8000, 0xBFFFF)
        uc.hook_add(UC_HOOK_MEM_WRITE, self._plane_write, None, 0xE0000, 0xE7FFF)
        if cpu:
            # FLAGS bits 12-15 stay 1 on an 8086 or V30; bits 12-14 stay 0 on a 286 in real mode.
            uc.hook_add(UC_HOOK_CODE, self._popf_older_cpu, None, base, base + 0xFFFF)

    # --- running
    def run(self, limit=50_000_000):
        begin = PSP_SEGMENT * 16 + 0x100
        hook = None
        while True:
            try:
                self.uc.emu_start(begin, 0, count=limit)
            except UcError as e:
                raise AssertionError(f"CPU fault at {self.uc.reg_read(UC_X86_REG_CS):04X}:"
                                     f"{self.uc.reg_read(UC_X86_REG_IP):04X}: {e}")
            if self.exit_code is not None or self._ran_out:
                break
            if self._resume is not None:  # a jump the CPU is to make, not a key
                segment, offset = self._resume
                self._resume = None
                self.uc.reg_write(UC_X86_REG_CS, segment)
                begin = segment * 16 + offset
                continue
            if not self._toggle:
                raise AssertionError("the program neither ended nor waited for a key")
            # A hook on every instruction is slow, so it is there only inside a marked window.
            # Code translated before the hook came would not call it: drop the translations.
            self._toggle = False
            if self.counting and hook is None:
                base = PSP_SEGMENT * 16
                hook = self.uc.hook_add(UC_HOOK_CODE, self._code, None, base, base + 0xFFFF)
                self.uc.ctl_remove_cache(PSP_SEGMENT * 16, PSP_SEGMENT * 16 + 0x10000)
            elif not self.counting and hook is not None:
                self.uc.hook_del(hook)
                hook = None
                self.uc.ctl_remove_cache(PSP_SEGMENT * 16, PSP_SEGMENT * 16 + 0x10000)
            begin = self.uc.reg_read(UC_X86_REG_CS) * 16 + self.uc.reg_read(UC_X86_REG_IP)
        self._record()
        return self

    def _record(self):
        """What the run did, without what depends on where the build put its code and data: the
        addresses of buffers and of the program's own handlers."""
        directory = os.environ.get("HUEZA_RECORD_DIR")
        if not directory or not RECORD_NAME:
            return
        lines = []
        for t in self.traffic:
            kind = t[0]
            if kind == "int":
                regs = t[2]
                if t[1] == 0x21:
                    lines.append(f"int 21 06 {regs['dx'] & 0xFF:02X}")
                elif t[1] == 0x18:
                    lines.append(f"int 18 ax={regs['ax']:04X} cx={regs['cx']:04X}")
                else:
                    lines.append(f"int DC ax={regs['ax']:04X} cl={regs['cx'] & 0xFF:02X} {t[3].hex()}")
            elif kind == "vector":
                own = t[2] == PSP_SEGMENT
                lines.append(f"vector {t[1]:02X} " + ("own" if own else f"{t[2]:04X}:{t[3]:04X}"))
            else:
                lines.append(" ".join(x.hex() if isinstance(x, bytes) else str(x) for x in t))
        lines.append(f"exit {self.exit_code} ran_out={self._ran_out}")
        lines.append("stream " + bytes(self.screen.stream).hex())
        for row in range(1, 26):
            lines.append(f"row {row:2} " + bytes(self.screen.attr_at(c, row) for c in range(1, 81)).hex()
                         + " " + self.screen.text(row).hex())
        lines.append("keys " + bytes(self.key_table).hex())
        for name in sorted(os.listdir(self.dir)):
            path = os.path.join(self.dir, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    lines.append(f"file {name} {hashlib.sha1(f.read()).hexdigest()}")
        lines.append("stamps " + repr(sorted(self.stamps.items())))
        text = re.sub(r"/[^ '\"]*/hueza-com-[^/ '\"]*", "<dir>", "\n".join(lines))
        with open(os.path.join(directory, f"dos.{RECORD_NAME}.log"), "a") as f:
            f.write(text + "\n----\n")

    _toggle = False
    _reading = None

    _ran_out = False

    def stop(self):
        self.uc.emu_stop()

    def _code(self, uc, address, size, _):
        if self.counting:
            self.count += 1

    def _popf_older_cpu(self, uc, address, size, _):
        if getattr(self, "_fix_flags", False):
            self._fix_flags = False
            flags = uc.reg_read(UC_X86_REG_EFLAGS)
            uc.reg_write(UC_X86_REG_EFLAGS, flags | 0xF000 if self.cpu == "8086" else flags & ~0x7000)
        if uc.mem_read(address, 1) == b"\x9d":
            self._fix_flags = True

    def stack_high_water(self, bottom):
        """Bytes of stack ever used, from the top: the deeper of the lowest byte that lost its paint
        (bottom is where the stack's room starts, the end of the BSS) and the lowest ESP at any
        interrupt, which also sees frames reaching below the room and bytes a frame never wrote."""
        mem = self.uc.mem_read(PSP_SEGMENT * 16, 0x10000)
        painted = 0
        for a in range(bottom, self.stack_top):
            if mem[a] != 0x5A:
                painted = self.stack_top - a
                break
        return max(painted, self.stack_top - self.lowest_esp)

    def regs(self):
        names = {"ax": UC_X86_REG_AX, "bx": UC_X86_REG_BX, "cx": UC_X86_REG_CX, "dx": UC_X86_REG_DX,
                 "si": UC_X86_REG_SI, "di": UC_X86_REG_DI, "ds": UC_X86_REG_DS, "es": UC_X86_REG_ES}
        return {k: self.uc.reg_read(v) for k, v in names.items()}

    def _carry(self, on, ax=None):
        flags = self.uc.reg_read(UC_X86_REG_EFLAGS)
        self.uc.reg_write(UC_X86_REG_EFLAGS, flags | 1 if on else flags & ~1)
        if ax is not None:
            self.uc.reg_write(UC_X86_REG_AX, ax)

    def far(self, seg, off, n):
        return bytes(self.uc.mem_read(seg * 16 + off, n))

    def asciiz(self, seg, off, limit=256):
        data = self.far(seg, off, limit)
        return data[:data.index(0)] if 0 in data else data

    # --- hardware
    def _out(self, uc, port, size, value, _):
        self.traffic.append(("port", port, value & 0xFF))

    def _in(self, uc, port, size, _):
        return 0

    def _text_write(self, uc, access, address, size, value, _):
        off = address - 0xA0000
        if off >= 0x2000:
            for i in range(size):
                a = off - 0x2000 + i
                v = (value >> (8 * i)) & 0xFF
                self.traffic.append(("attr", a, v))
                if a % 2 == 0 and a // 2 < 2000:
                    self.screen.cells[a // 2][1] = v
        else:
            self.traffic.append(("code", off, value))

    def _plane_write(self, uc, access, address, size, value, _):
        seg = 0xE000 if address >= 0xE0000 else 0xA800 + ((address - 0xA8000) // 0x8000) * 0x800
        last = self.traffic[-1] if self.traffic else None
        if last and last[0] == "plane" and last[1] == seg and last[2] == value and last[4] == size:
            self.traffic[-1] = ("plane", seg, value, last[3] + 1, size)
        else:
            self.traffic.append(("plane", seg, value, 1, size))

    # --- keys
    def _next_key_byte(self):
        if self.pending:
            return self.pending.pop(0)
        while self.keys:
            key = self.keys.pop(0)
            if callable(key):  # something that happens between two keys
                key(self)
                continue
            if isinstance(key, (bytes, bytearray)):
                data = bytes(key)
            elif key in EDITING:
                i = EDITING.index(key)
                data = definition_bytes(self.key_table[0x140 + i * 6:0x146 + i * 6])
            elif key.startswith("f") and key[1:].isdigit():
                i = int(key[1:]) - 1
                field = self.key_table[i * 16:(i + 1) * 16]
                data = definition_bytes(field[6:16] if field[0] == 0xFE else field)
            elif key == "stop":
                # STOP: DOS puts CTRL+C into the console input; 07h gives it as a byte, 08h acts on it.
                if self._reading == 0x08:
                    raise AssertionError("STOP while the break check is on")
                data = b"\x03"
            elif key.startswith("mark:"):
                self._mark(key[5:])
                continue
            else:
                data = key.encode("latin-1")
            if not data:
                continue
            self.pending.extend(data[1:])
            return data[0]
        return None

    def _mark(self, what):
        if self.counting:
            self.marks.append((self._counting_what, self.count))
        self.counting = what != "end"
        self._counting_what = what
        self.count = 0
        self._toggle = True
        self.stop()

    def _key_or_stop(self):
        b = self._next_key_byte()
        if b is None:
            if self.counting:
                self.marks.append((self._counting_what, self.count))
                self.counting = False
            self._ran_out = True
            self.stop()
            return 0
        return b

    # --- interrupts
    def _interrupt(self, uc, intno, _):
        esp = uc.reg_read(UC_X86_REG_ESP)
        if esp < self.lowest_esp:
            self.lowest_esp = esp
        if self.exit_code is not None or self._ran_out:
            self.stop()
            return
        if intno == 0x21:
            self._dos()
        elif intno == 0x18:
            regs = self.regs()
            self.traffic.append(("int", 0x18, regs, b""))
        elif intno == 0xDC:
            self._key_service()
        elif intno == 0xF1:
            self._critical_answer()
        else:
            raise AssertionError(f"unexpected INT {intno:02X}h")

    def _key_service(self):
        regs = self.regs()
        cl, ax = regs["cx"] & 0xFF, regs["ax"]
        if ax == 0:
            size, where = 386, 0
        elif 0x19 <= ax <= 0x1F or 0x15 <= ax <= 0x18:
            size, where = 6, 0x140 + (ax - 0x15) * 6
        elif 1 <= ax <= 0x14:
            size, where = 16, (ax - 1) * 16
        else:
            raise AssertionError(f"INT DCh with AX={ax:04X}h")
        if cl == 0x0C:
            data = bytes(self.key_table[where:where + size])
            self.uc.mem_write(regs["ds"] * 16 + regs["dx"], data)
        elif cl == 0x0D:
            data = self.far(regs["ds"], regs["dx"], size)
            self.key_table[where:where + size] = data
        else:
            raise AssertionError(f"INT DCh with CL={cl:02X}h")
        self.traffic.append(("int", 0xDC, regs, data))

    def path_of(self, name):
        name = name.decode("latin-1").upper()
        if len(name) >= 2 and name[1] == ":":
            if name[0] != "A":
                return None
            name = name[2:]
        if not name.startswith("\\") and self.cwd:
            name = self.cwd + "\\" + name
        name = name.lstrip("\\")
        if any(c in name for c in ':*?"<>|/'):
            return None
        return os.path.join(self.dir, *name.split("\\")) if name else self.dir

    def truename(self, name):
        text = name.decode("latin-1").upper()
        if len(text) >= 2 and text[1] == ":":
            drive, text = text[0], text[2:]
        else:
            drive = "A"
        if not text.startswith("\\") and self.cwd:
            text = self.cwd + "\\" + text
        parts = []
        for p in text.split("\\"):
            if p in ("", "."):
                continue
            if p == "..":
                if parts:
                    parts.pop()
            else:
                parts.append(p)
        return f"{drive}:\\" + "\\".join(parts)

    def _dos(self):
        regs = self.regs()
        ah, al = regs["ax"] >> 8, regs["ax"] & 0xFF
        ok = True
        if ah in (0x02, 0x06):
            if ah == 0x06:
                self.traffic.append(("int", 0x21, regs, b""))
            if not (ah == 0x06 and regs["dx"] & 0xFF == 0xFF):
                self.screen.out(regs["dx"] & 0xFF)
        elif ah in (0x07, 0x08):
            self.traffic.append(("key", ah))
            self._reading = ah
            b = self._key_or_stop()
            self.uc.reg_write(UC_X86_REG_AX, (regs["ax"] & 0xFF00) | b)
        elif ah == 0x09:
            for b in self.asciiz(regs["ds"], regs["dx"], 512).split(b"$")[0]:
                self.screen.out(b)
        elif ah == 0x0A:
            self._line_input(regs)
        elif ah == 0x25:
            self.uc.mem_write(al * 4, regs["dx"].to_bytes(2, "little") + regs["ds"].to_bytes(2, "little"))
            self.traffic.append(("vector", al, regs["ds"], regs["dx"]))
        elif ah == 0x35:
            v = self.far(0, al * 4, 4)
            self.uc.reg_write(UC_X86_REG_BX, int.from_bytes(v[0:2], "little"))
            self.uc.reg_write(UC_X86_REG_ES, int.from_bytes(v[2:4], "little"))
        elif ah == 0x33:
            if al == 0:
                self.uc.reg_write(UC_X86_REG_DX, (regs["dx"] & 0xFF00) | self.break_flag)
            elif al == 1:
                self.break_flag = regs["dx"] & 0xFF
                self.traffic.append(("break", self.break_flag))
        elif ah == 0x36:
            drive = regs["dx"] & 0xFF
            if drive not in (0, 1) :
                self.uc.reg_write(UC_X86_REG_AX, 0xFFFF)
            else:
                free = self.free_bytes if self.free_bytes is not None else 1_000_000
                self.uc.reg_write(UC_X86_REG_AX, 1)
                self.uc.reg_write(UC_X86_REG_CX, 512)
                self.uc.reg_write(UC_X86_REG_BX, min(free // 512, 0xFFFF))
        elif ah == 0x4A:
            if self.stack_top is None:
                self.stack_top = self.uc.reg_read(UC_X86_REG_ESP)
            self.memory_request = regs["bx"]
        elif ah == 0x4B:
            ok = self._exec(regs)
        elif ah == 0x4C:
            self.exit_code = al
            self.traffic.append(("exit", al))
            self.stop()
        elif ah == 0x59:
            self.uc.reg_write(UC_X86_REG_AX, self.error)
        elif ah == 0x60:
            full = self.truename(self.asciiz(regs["ds"], regs["si"]))
            self.uc.mem_write(regs["es"] * 16 + regs["di"], full.encode("latin-1") + b"\0")
        elif ah in (0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x56, 0x57, 0x5B):
            ok = self._file(ah, al, regs)
        else:
            raise AssertionError(f"unexpected INT 21h AH={ah:02X}h")
        if ok is not None and ah in (0x25, 0x35, 0x36, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x4B, 0x56,
                                     0x57, 0x5B, 0x60):
            self._carry(not ok)

    # --- critical errors
    def _raise_critical(self, regs, error):
        """As DOS does for a failing write: INT 24h on the program's stack with AH the allowed
        actions and the write bit, DI the error code; None, as the call is not done yet."""
        vector = self.far(0, 0x24 * 4, 4)
        offset, segment = int.from_bytes(vector[0:2], "little"), int.from_bytes(vector[2:4], "little")
        if segment != PSP_SEGMENT:
            raise AssertionError("a critical error while INT 24h is not the program's")
        self._critical = {"regs": regs, "error": error, "cs": self.uc.reg_read(UC_X86_REG_CS),
                          "ip": self.uc.reg_read(UC_X86_REG_IP), "esp": self.uc.reg_read(UC_X86_REG_ESP)}
        sp = self._critical["esp"] - 6
        frame = (CRITICAL_RETURN_OFFSET.to_bytes(2, "little") + CRITICAL_RETURN_SEGMENT.to_bytes(2, "little")
                 + (self.uc.reg_read(UC_X86_REG_EFLAGS) & 0xFFFF).to_bytes(2, "little"))
        self.uc.mem_write(self.uc.reg_read(UC_X86_REG_SS) * 16 + (sp & 0xFFFF), frame)
        self.uc.reg_write(UC_X86_REG_ESP, sp)
        self.uc.reg_write(UC_X86_REG_AX, (self.allowed | 0x01) << 8)  # drive A:, a write
        self.uc.reg_write(UC_X86_REG_DI, error - 19)
        self._resume = (segment, offset)
        self.stop()
        return None

    def _critical_answer(self):
        c, self._critical = self._critical, None
        answer = self.uc.reg_read(UC_X86_REG_AX) & 0xFF
        names = {0: "ignore", 1: "retry", 2: "abort", 3: "fail"}
        bits = {"ignore": 0x20, "retry": 0x10, "fail": 0x08, "abort": 0}
        what = names.get(answer, f"answer {answer}")
        self.answers.append(what)
        self.traffic.append(("critical", c["error"], what))
        if what not in bits or (bits[what] and not self.allowed & bits[what]):
            raise AssertionError(f"INT 24h answered {what} where DOS allows {self.allowed:02X}h")
        self.uc.reg_write(UC_X86_REG_ESP, c["esp"])
        for name, reg in (("ax", UC_X86_REG_AX), ("bx", UC_X86_REG_BX), ("cx", UC_X86_REG_CX),
                          ("dx", UC_X86_REG_DX), ("si", UC_X86_REG_SI), ("di", UC_X86_REG_DI),
                          ("ds", UC_X86_REG_DS), ("es", UC_X86_REG_ES)):
            self.uc.reg_write(reg, c["regs"][name])
        ip = c["ip"]
        if what == "abort":  # DOS ends the program as 4Ch would
            self.exit_code = "abort"
            self.traffic.append(("exit", "abort"))
            self.stop()
            return
        if what == "fail":
            self.error = c["error"]
            self._carry(True, 83)
        elif what == "ignore":  # the write is taken as done, and lost
            self.traffic.append(("write", "ignored", c["regs"]["cx"]))
            self._carry(False, c["regs"]["cx"])
        else:
            ip -= 2  # the INT 21h once more
        self._resume = (c["cs"], ip)
        self.stop()

    def _line_input(self, regs):
        buf = regs["ds"] * 16 + regs["dx"]
        room = self.uc.mem_read(buf, 1)[0]
        line = bytearray()
        while True:
            b = self._key_or_stop()
            if self._ran_out:
                return
            if b == 13:
                self.screen.out(13)
                break
            if b == 8:
                if line:
                    line.pop()
                    for c in b"\x08 \x08":
                        self.screen.out(c)
                continue
            if len(line) + 1 < room:
                line.append(b)
                self.screen.out(b)
            else:
                self.screen.out(7)
        self.uc.mem_write(buf + 1, bytes([len(line)]) + bytes(line) + b"\r")

    def _exec(self, regs):
        program = self.asciiz(regs["ds"], regs["dx"]).decode("latin-1")
        block = self.far(regs["es"], regs["bx"], 14)
        tail_off, tail_seg = int.from_bytes(block[2:4], "little"), int.from_bytes(block[4:6], "little")
        n = self.far(tail_seg, tail_off, 1)[0]
        raw = self.far(tail_seg, tail_off + 1, n + 1)
        vectors = bytes(self.uc.mem_read(0, 0x400))
        child = {"program": program, "tail": raw[:n].decode("latin-1"), "cr": raw[n], "vectors": vectors,
                 "keys": bytes(self.key_table), "memory": self.memory_request}
        self.children.append(child)
        self.traffic.append(("exec", program, child["tail"]))
        if program.upper() != COMSPEC:
            self.uc.reg_write(UC_X86_REG_AX, 2)
            return False
        if self.companion:
            self.companion(self, child)
        return True

    def _file(self, ah, al, regs):
        def fail(code):
            self.error = code
            self.uc.reg_write(UC_X86_REG_AX, code)
            return False
        if ah == 0x41:
            path = self.path_of(self.asciiz(regs["ds"], regs["dx"]))
            if path is None or not os.path.isfile(path):
                return fail(2)
            os.remove(path)
            self.attributes.pop(path, None)
            self.traffic.append(("delete", path))
            return True
        if ah == 0x43:
            path = self.path_of(self.asciiz(regs["ds"], regs["dx"]))
            if path is None or not os.path.exists(path):
                return fail(2)
            if al != 0:
                return fail(1)
            self.uc.reg_write(UC_X86_REG_CX, self.attributes.get(path, 0x20))
            self.traffic.append(("attributes", path))
            return True
        if ah == 0x56:
            old = self.path_of(self.asciiz(regs["ds"], regs["dx"]))
            new = self.path_of(self.asciiz(regs["es"], regs["di"]))
            if old is None or not os.path.isfile(old):
                return fail(2)
            if new is None or os.path.exists(new):
                return fail(5)
            os.rename(old, new)
            if old in self.stamps:
                self.stamps[new] = self.stamps.pop(old)
            self.traffic.append(("rename", old, new))
            return True
        if ah in (0x3C, 0x3D, 0x5B):
            path = self.path_of(self.asciiz(regs["ds"], regs["dx"]))
            if path is None:
                return fail(3)
            if ah == 0x5B and os.path.exists(path):
                return fail(80)
            if ah == 0x3D:
                if not os.path.isfile(path):
                    return fail(2)
                if al & 3 and not os.access(path, os.W_OK):
                    return fail(5)
            else:
                if os.path.exists(path) and not os.access(path, os.W_OK):
                    return fail(5)
                if not os.path.isdir(os.path.dirname(path)):
                    return fail(3)
                open(path, "wb").close()
                self.stamps[path] = NOW_STAMP
            h = self.next_handle
            self.next_handle += 1
            self.files[h] = {"path": path, "pos": 0, "written": False, "stamp_set": False}
            self.stamps.setdefault(path, OLD_STAMP)
            self.traffic.append(("open" if ah == 0x3D else "create", path, al if ah == 0x3D else 0))
            self.uc.reg_write(UC_X86_REG_AX, h)
            return True
        h = regs["bx"]
        if h in (1, 2) and ah == 0x40:
            for b in self.far(regs["ds"], regs["dx"], regs["cx"]):
                self.screen.out(b)
            self.uc.reg_write(UC_X86_REG_AX, regs["cx"])
            return True
        f = self.files.get(h)
        if f is None:
            return fail(6)
        if ah == 0x3E:
            del self.files[h]
            if f["written"] and not f["stamp_set"]:
                self.stamps[f["path"]] = NOW_STAMP
            self.traffic.append(("close", f["path"]))
            return True
        if ah == 0x3F:
            with open(f["path"], "rb") as fh:
                fh.seek(f["pos"])
                data = fh.read(regs["cx"])
            self.uc.mem_write(regs["ds"] * 16 + regs["dx"], data)
            f["pos"] += len(data)
            self.uc.reg_write(UC_X86_REG_AX, len(data))
            return True
        if ah == 0x40:
            if self.write_faults:
                return self._raise_critical(regs, self.write_faults.pop(0))
            if self.drop_writes:
                f["pos"] += regs["cx"]
                self.traffic.append(("write", "dropped", regs["cx"]))
                self.uc.reg_write(UC_X86_REG_AX, regs["cx"])
                return True
            data = self.far(regs["ds"], regs["dx"], regs["cx"])
            size = os.path.getsize(f["path"])
            if self.disk_room is not None:  # only growth takes room
                data = data[:max(0, size - f["pos"] + self.disk_room)]
                self.disk_room -= max(0, f["pos"] + len(data) - size)
            with open(f["path"], "r+b") as fh:
                fh.seek(f["pos"])
                fh.write(data)
                if regs["cx"] == 0:  # a write of nothing cuts the file here
                    fh.truncate()
            f["pos"] += len(data)
            f["written"] = True
            f["stamp_set"] = False
            self.traffic.append(("write", f["path"], len(data)))
            self.uc.reg_write(UC_X86_REG_AX, len(data))
            return True
        if ah == 0x42:
            size = os.path.getsize(f["path"])
            offset = (regs["cx"] << 16) | regs["dx"]
            f["pos"] = {0: 0, 1: f["pos"], 2: size}[al] + offset
            self.uc.reg_write(UC_X86_REG_AX, f["pos"] & 0xFFFF)
            self.uc.reg_write(UC_X86_REG_DX, f["pos"] >> 16)
            return True
        if ah == 0x57:
            if al == 0:
                t, d = self.stamps[f["path"]]
                self.uc.reg_write(UC_X86_REG_CX, t)
                self.uc.reg_write(UC_X86_REG_DX, d)
            else:
                self.stamps[f["path"]] = (regs["cx"], regs["dx"])
                f["stamp_set"] = True
                self.traffic.append(("stamp", f["path"], regs["cx"], regs["dx"]))
            return True
        return fail(1)

    # --- views for the tests
    def of(self, kind, number=None):
        return [t for t in self.traffic if t[0] == kind and (number is None or t[1] == number)]

    def key_calls(self):
        return [(t[2]["cx"] & 0xFF, t[2]["ax"], t[3]) for t in self.of("int", 0xDC)]

    def sent_06h(self):
        return bytes(t[2]["dx"] & 0xFF for t in self.of("int", 0x21) if t[2]["ax"] >> 8 == 6)


def elf_symbols(elf):
    out = subprocess.run(["nm", elf], capture_output=True, text=True, check=True).stdout
    return {parts[2]: int(parts[0], 16) for parts in (l.split() for l in out.splitlines()) if len(parts) == 3}
