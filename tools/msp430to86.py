#!/usr/bin/env python3
"""Translates clang-14's MSP430 assembly into 8086 assembly for GNU as (.code16, .arch i186).

    tools/msp430to86.py IN.s OUT.s

MSP430 registers: R12 BX, R13 SI, R14 AX, R15 CX, R10 DI (the callee-saved one clang uses most,
often as a pointer), SP SP; R4-R9 and R11 live in memory words (__msp_r4 ... __msp_r11, defined
with the helpers). DX and BP are scratch within one instruction.
Call and return push two bytes on both machines, so stack offsets stay as clang computed them.
The carry flag is kept as MSP430's C: after sub and cmp (where x86 has borrow) a cmc follows
wherever a later jump or status read can see it.
"""
import re
import sys

REGS = {12: 'bx', 13: 'si', 14: 'ax', 15: 'cx', 10: 'di', 1: 'sp'}
LOW = {'ax': 'al', 'bx': 'bl', 'cx': 'cl', 'dx': 'dl'}
HIGH = {'ax': 'ah', 'bx': 'bh', 'cx': 'ch', 'dx': 'dh'}
BASES = ('bx', 'si', 'di')
TMP = '__msp_tmp'
ALL_FLAGS = frozenset('CZNV')
ALL_REGISTERS = frozenset(range(16))

TWO = {'mov': 'mov', 'add': 'add', 'addc': 'adc', 'sub': 'sub', 'subc': 'sbb', 'cmp': 'cmp',
       'and': 'and', 'bit': 'test', 'bis': 'or', 'bic': 'and', 'xor': 'xor'}
# Emulated mnemonics as clang prints them: (real one, fixed source or None, operand order)
EMULATED = {'clr': ('mov', '#0'), 'tst': ('cmp', '#0'), 'inc': ('add', '#1'), 'incd': ('add', '#2'),
            'dec': ('sub', '#1'), 'decd': ('sub', '#2'), 'inv': ('xor', '#-1'),
            'rla': ('add', None), 'rlc': ('addc', None), 'adc': ('addc', '#0'), 'sbc': ('subc', '#0')}
JUMPS = {'jeq': 'je', 'jz': 'je', 'jne': 'jne', 'jnz': 'jne', 'jhs': 'jc', 'jc': 'jc',
         'jlo': 'jnc', 'jnc': 'jnc', 'jn': 'js', 'jge': 'jge', 'jl': 'jl'}
JUMP_USES = {'jeq': 'Z', 'jz': 'Z', 'jne': 'Z', 'jnz': 'Z', 'jhs': 'C', 'jc': 'C', 'jlo': 'C',
             'jnc': 'C', 'jn': 'N', 'jge': 'NV', 'jl': 'NV'}
# Instructions that write every flag (MSP430 user's guide); the rest leave them.
SETTERS = {'add', 'addc', 'sub', 'subc', 'cmp', 'and', 'bit', 'xor', 'rra', 'rrc', 'sxt'}
DROPPED = ('.addrsig', '.ident', '.section\t".linker-options"', '.section ".linker-options"')


class TranslateError(Exception):
    pass


def strip_comment(line):
    """Cuts a ';' comment, leaving quoted strings whole."""
    quoted = False
    i = 0
    while i < len(line):
        c = line[i]
        if c == '\\' and quoted:
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        elif c == ';' and not quoted:
            return line[:i].rstrip()
        i += 1
    return line.rstrip()


def register_number(text):
    names = {'pc': 0, 'sp': 1, 'sr': 2, 'cg': 3}
    if text in names:
        return names[text]
    m = re.fullmatch(r'r(\d+)', text)
    return int(m.group(1)) if m else None


def parse_operand(text):
    text = text.strip()
    if text.startswith('#'):
        return ('imm', text[1:])
    if text.startswith('&'):
        return ('abs', text[1:])
    m = re.fullmatch(r'@(\w+)(\+?)', text)
    if m:
        return ('inc' if m.group(2) else 'idx', register_number(m.group(1)), '0')
    m = re.fullmatch(r'(.*)\((\w+)\)', text)
    if m:
        return ('idx', register_number(m.group(2)), m.group(1) or '0')
    n = register_number(text)
    if n is not None:
        return ('reg', n)
    return ('abs', text)  # symbolic mode: the label's word


def split_operands(text):
    return [part.strip() for part in text.split(',')] if text.strip() else []


def slot(n):
    return f'__msp_r{n}'


def home(n):
    """Where MSP430 register n lives: ('reg', name) or ('mem', word)."""
    if n in REGS:
        return ('reg', REGS[n])
    if 4 <= n <= 11:
        return ('mem', slot(n))
    raise TranslateError(f'register r{n} has no 8086 home here')


class Operand:
    def __init__(self, kind, text, reg=None, register_mode=False):
        self.kind = kind  # 'imm', 'reg', 'mem'
        self.text = text
        self.reg = reg
        self.register_mode = register_mode  # an MSP430 register kept in memory

    def byte_text(self):
        if self.kind == 'reg':
            return '%' + LOW[self.reg]
        return self.text


class Function:
    """Translates one instruction at a time into self.out."""

    def __init__(self):
        self.out = []
        self.label = 0
        self.bp = None  # the MSP430 register BP holds a copy of, while nothing has changed either

    def emit(self, text):
        self.out.append('\t' + text)

    def base_for(self, n):
        """A base register holding MSP430 register n, loading BP when needed."""
        kind, where = home(n)
        if kind == 'reg' and where in BASES:
            return where
        if self.bp != n:
            self.emit(f'mov {"%" + where if kind == "reg" else where}, %bp')
            self.bp = n
        return 'bp'

    def operand(self, op):
        kind = op[0]
        if kind == 'imm':
            return Operand('imm', '$' + op[1])
        if kind == 'abs':
            return Operand('mem', op[1])
        if kind == 'reg':
            hk, where = home(op[1])
            if hk == 'reg':
                return Operand('reg', '%' + where, where)
            return Operand('mem', where, register_mode=True)
        if kind == 'idx':
            base = self.base_for(op[1])
            return Operand('mem', f'{op[2]}(%{base})')
        raise TranslateError(f'operand {op} not allowed here')

    @staticmethod
    def in_memory(op):
        return op[0] in ('idx', 'abs') or (op[0] == 'reg' and home(op[1])[0] == 'mem')

    def in_dx(self, src, byte):
        """Loads a source into DX (DL for bytes)."""
        if src.kind == 'reg' and src.reg == 'dx':
            return src
        if byte and src.kind == 'reg' and src.reg not in LOW:
            self.emit(f'mov {src.text}, %dx')
        else:
            self.emit(f'mov{"b" if byte else "w"} {src.byte_text() if byte else src.text}, '
                      f'{"%dl" if byte else "%dx"}')
        return Operand('reg', '%dx', 'dx')

    def status(self, live):
        """MSP430's SR from the x86 flags: C bit 0, Z bit 1, N bit 2 (ZF and SF both sit 5 bits up)."""
        if live:
            self.emit('pushf')
        self.bp = None
        self.emit('pushf')
        self.emit('pop %dx')
        self.emit('mov %dx, %bp')
        self.emit('and $1, %dx')
        self.emit('shr $5, %bp')
        self.emit('and $6, %bp')
        self.emit('or %bp, %dx')
        if live:
            self.emit('popf')
        return Operand('reg', '%dx', 'dx')

    def source(self, op, byte, live):
        if op[0] == 'reg' and op[1] == 2:
            return self.status(live)
        if op[0] == 'reg' and op[1] == 3:
            return Operand('imm', '$0')
        if op[0] == 'inc':
            n = op[1]
            base = self.base_for(n)
            loaded = self.in_dx(Operand('mem', f'0(%{base})'), byte)
            step = 1 if byte else 2
            self.emit(f'lea {step}(%{base}), %{base}')  # lea leaves the flags alone
            if base == 'bp':
                kind, where = home(n)
                self.emit(f'mov %bp, {"%" + where if kind == "reg" else where}')
            return loaded
        return self.operand(op)

    def flag_fix(self, name, live):
        if 'C' not in live:
            return
        if name in ('sub', 'cmp', 'subc'):
            self.emit('cmc')  # x86 borrow -> MSP430 "no borrow"
        elif name in ('and', 'bit', 'xor', 'sxt'):
            self.label += 1
            self.emit(f'jz 7{self.label}f')  # C = not Z; and/test left CF clear
            self.emit('stc')
            self.out.append(f'7{self.label}:')

    def two(self, name, byte, src_op, dst_op, live):
        if dst_op == ('reg', 2):
            return self.status_write(name, src_op)
        if dst_op == ('reg', 0):
            return self.branch(src_op)
        if dst_op[0] == 'reg' and dst_op[1] == 1 and byte:
            raise TranslateError('byte operation on SP')
        writes = name not in ('cmp', 'bit')
        src = self.source(src_op, byte, live)
        if name == 'bic':
            if src.kind == 'imm':
                mask = '0xff' if byte else '0xffff'
                src = Operand('imm', f'$((~({src.text[1:]}))&{mask})')
            else:
                src = self.in_dx(src, byte)
                self.emit(f'not{"b" if byte else "w"} %{"dl" if byte else "dx"}')
        if byte and src.kind == 'reg' and src.reg not in LOW:
            src = self.in_dx(src, byte)
        if src.kind == 'mem' and self.in_memory(dst_op):
            src = self.in_dx(src, byte)  # before the destination's address takes BP
        dst = self.operand(dst_op)
        suffix = 'b' if byte else 'w'
        x86 = TWO[name]
        neutral = name in ('mov', 'bis', 'bic')
        guard = neutral and x86 != 'mov' and live
        if byte and dst.kind == 'reg' and dst.reg not in LOW:
            # SI, DI or SP have no byte halves: work in DL
            if src.kind == 'reg' and src.reg == 'dx':
                self.emit(f'mov %dx, {TMP}')
                src = Operand('mem', TMP)
            self.emit(f'mov {dst.text}, %dx')
            self.op_line(x86 + suffix, Operand(src.kind, src.byte_text()), '%dl', name, guard, live)
            if writes:
                self.emit('movb $0, %dh')
                self.emit(f'mov %dx, {dst.text}')
            return
        dst_text = dst.byte_text() if byte else dst.text
        src_text = src.byte_text() if byte else src.text
        self.op_line(x86 + suffix, Operand(src.kind, src_text), dst_text, name, guard, live)
        if byte and writes:
            if dst.kind == 'reg':
                self.emit(f'movb $0, %{HIGH[dst.reg]}')
            elif dst.register_mode:
                self.emit(f'movb $0, {dst.text}+1')

    def op_line(self, mnemonic, src, dst_text, name, guard, live):
        if guard:
            self.emit('pushf')
        if name == 'subc':
            self.emit('cmc')  # sbb wants the borrow
        self.emit(f'{mnemonic} {src.text}, {dst_text}')
        if guard:
            self.emit('popf')
        self.flag_fix(name, live)

    def status_write(self, name, src_op):
        fixed = {('bic', '1'): 'clc', ('bis', '1'): 'stc', ('bic', '8'): 'cli', ('bis', '8'): 'sti'}
        key = (name, src_op[1] if src_op[0] == 'imm' else None)
        if key not in fixed:
            raise TranslateError(f'{name} into SR is not supported')
        self.emit(fixed[key])

    def branch(self, op):
        if op[0] == 'imm':
            self.emit(f'jmp {op[1]}')
        else:
            target = self.operand(op)
            self.emit(f'jmp *{target.text}')

    def one(self, name, byte, op, live):
        suffix = 'b' if byte else 'w'
        if name == 'push':
            if byte:
                raise TranslateError('push.b is not supported')
            src = self.source(op, False, live)
            self.emit(f'push{suffix} {src.text}')
            return
        if name == 'pop':
            if op[0] == 'idx' and op[1] == 1:
                raise TranslateError('pop into the stack is not supported')
            dst = self.operand(op)
            self.emit(f'popw {dst.text}')
            return
        if name == 'call':
            if op[0] == 'imm':
                self.emit(f'call {op[1]}')
            else:
                target = self.source(op, False, live)
                self.emit(f'call *{target.text}')
            return
        if name == 'br':
            self.branch(op)
            return
        dst = self.operand(op)
        if name == 'swpb':
            self.swap(dst)
        elif name == 'sxt':
            self.extend(dst, live)
        elif name in ('rra', 'rrc'):
            self.rotate(name, byte, dst, live)
        else:
            raise TranslateError(f'{name} is not supported')

    def swap(self, dst):
        if dst.kind == 'reg' and dst.reg in HIGH:
            self.emit(f'xchg %{LOW[dst.reg]}, %{HIGH[dst.reg]}')
            return
        self.emit(f'mov {dst.text}, %dx')
        self.emit('xchg %dl, %dh')
        self.emit(f'mov %dx, {dst.text}')

    def extend(self, dst, live):
        if dst.kind == 'reg' and dst.reg == 'ax':
            self.emit('cbw')
        else:
            self.emit(f'mov {dst.text}, %dx')
            self.emit('xchg %ax, %dx')
            self.emit('cbw')
            self.emit('xchg %ax, %dx')
            self.emit(f'mov %dx, {dst.text}')
        if live:
            self.emit(f'testw $0xffff, {dst.text}')
            self.flag_fix('sxt', live)

    def rotate(self, name, byte, dst, live):
        x86 = 'sar' if name == 'rra' else 'rcr'
        suffix = 'b' if byte else 'w'
        if byte and dst.kind == 'reg' and dst.reg not in LOW:
            self.emit(f'mov {dst.text}, %dx')  # no byte half: work in DL
            self.rotate(name, byte, Operand('reg', '%dx', 'dx'), live)
            self.emit(f'mov %dx, {dst.text}')
            return
        text = dst.byte_text() if byte else dst.text
        self.emit(f'{x86}{suffix} $1, {text}')
        if byte and dst.kind == 'reg':
            self.emit(f'movb $0, %{HIGH[dst.reg]}')
        elif byte and dst.register_mode:
            self.emit(f'movb $0, {dst.text}+1')
        if name == 'rrc' and live & {'Z', 'N'}:
            # rcr leaves ZF and SF: set them from the result, keeping CF
            self.label += 1
            self.emit(f'jc 7{self.label}f')
            self.emit(f'test{suffix} ${"0xff" if byte else "0xffff"}, {text}')
            self.emit(f'jmp 8{self.label}f')
            self.out.append(f'7{self.label}:')
            self.emit(f'test{suffix} ${"0xff" if byte else "0xffff"}, {text}')
            self.emit('stc')
            self.out.append(f'8{self.label}:')


def parse_instruction(text):
    parts = text.split(None, 1)
    mnemonic = parts[0].lower()
    operands = [parse_operand(o) for o in split_operands(parts[1] if len(parts) > 1 else '')]
    byte = mnemonic.endswith('.b')
    name = mnemonic[:-2] if byte or mnemonic.endswith('.w') else mnemonic
    if name in EMULATED:
        real, fixed = EMULATED[name]
        operands = ([parse_operand(fixed)] if fixed else operands) + operands
        name = real
    return name, byte, operands


def flags_of(name, operands):
    """(flags read, flags written) of one instruction."""
    uses = set()
    if any(op == ('reg', 2) for op in operands[:1]) and name in TWO:
        uses |= ALL_FLAGS
    if name in JUMP_USES:
        uses |= set(JUMP_USES[name])
    if name in ('addc', 'subc', 'rrc'):
        uses.add('C')
    if name in SETTERS:
        return uses, ALL_FLAGS
    if name == 'call':
        return uses, ALL_FLAGS
    if name in ('bic', 'bis') and len(operands) == 2 and operands[1] == ('reg', 2):
        return uses, {'C'}
    return uses, set()


def ends_flow(name, operands):
    return name in ('ret', 'reti', 'jmp', 'br') or (name == 'mov' and operands[1:] == [('reg', 0)])


def liveness(items):
    """Flags live after each instruction, over jumps between labels (a fixed point)."""
    labels = {}
    for i, item in enumerate(items):
        if item[0] == 'label':
            labels[item[1]] = i
    live_in = [set() for _ in items]
    changed = True
    while changed:
        changed = False
        for i in range(len(items) - 1, -1, -1):
            after = live_after(items, i, labels, live_in)
            item = items[i]
            if item[0] == 'insn':
                uses, defs = flags_of(item[1], item[3])
                new = uses | (after - defs)
            else:
                new = after
            if new != live_in[i]:
                live_in[i] = new
                changed = True
    return [live_after(items, i, labels, live_in) for i in range(len(items))]


def live_after(items, i, labels, live_in):
    item = items[i]
    succ = set()
    falls = True
    if item[0] == 'insn':
        name, operands = item[1], item[3]
        target = item[4] if name in JUMPS or name == 'jmp' else None
        if name == 'br' and operands[0][0] == 'imm':
            target = operands[0][1]
        if target in labels:
            succ |= live_in[labels[target]]
        falls = not ends_flow(name, operands)
    if falls and i + 1 < len(items):
        succ |= live_in[i + 1]
    return succ


def translate(text):
    items = []  # ('label', name) | ('insn', name, byte, operands, target, line) | ('raw', line)
    for number, raw in enumerate(text.splitlines(), 1):
        line = strip_comment(raw)
        stripped = line.strip()
        if not stripped:
            continue
        if stripped.startswith(DROPPED):
            continue
        m = re.fullmatch(r'([\w.$]+):', stripped)
        if m:
            items.append(('label', m.group(1)))
            continue
        if stripped.startswith('.'):
            items.append(('raw', stripped))
            continue
        mnemonic = stripped.split(None, 1)[0].lower()
        if mnemonic in JUMPS or mnemonic == 'jmp':
            target = stripped.split(None, 1)[1].strip()
            items.append(('insn', mnemonic, False, [], target, number))
            continue
        try:
            name, byte, operands = parse_instruction(stripped)
        except TranslateError as e:
            raise TranslateError(f'line {number}: {e}') from None
        items.append(('insn', name, byte, operands, None, number))
    lives = liveness(items)
    out = ['\t.code16', '\t.arch i186']
    fn = Function()
    for item, live in zip(items, lives):
        fn.out = out
        if item[0] == 'label':
            out.append(item[1] + ':')
            fn.bp = None  # reached from elsewhere too
        elif item[0] == 'raw':
            out.append('\t' + item[1])
        else:
            try:
                instruction(fn, item, live)
                fn.bp = fn.bp if fn.bp not in changed_registers(item) else None
            except TranslateError as e:
                raise TranslateError(f'line {item[5]}: {e}') from None
    return '\n'.join(out) + '\n'


def changed_registers(item):
    """The MSP430 registers an instruction may change; -1 stands for all (a call clobbers BP)."""
    _, name, _, operands, _, _ = item
    if name in ('call', 'ret', 'reti', 'br'):
        return ALL_REGISTERS
    changed = {op[1] for op in operands if op[0] == 'inc'}
    if name in ('push', 'pop'):
        changed.add(1)
    if operands and name not in ('cmp', 'bit', 'push', 'call') and operands[-1][0] == 'reg':
        changed.add(operands[-1][1])
    return changed


def instruction(fn, item, live):
    _, name, byte, operands, target, _ = item
    if name in JUMPS:
        fn.emit(f'{JUMPS[name]} {target}')
    elif name == 'jmp':
        fn.emit(f'jmp {target}')
    elif name == 'ret':
        fn.emit('ret')
    elif name == 'nop':
        fn.emit('nop')
    elif name == 'clrc':
        fn.emit('clc')
    elif name == 'setc':
        fn.emit('stc')
    elif name in TWO:
        if len(operands) != 2:
            raise TranslateError(f'{name} needs two operands')
        fn.two(name, byte, operands[0], operands[1], live)
    elif len(operands) == 1:
        fn.one(name, byte, operands[0], live)
    else:
        raise TranslateError(f'{name} is not supported')


def main(argv):
    if len(argv) != 3:
        print('usage: msp430to86.py IN.s OUT.s', file=sys.stderr)
        return 2
    with open(argv[1], encoding='utf-8') as f:
        text = f.read()
    try:
        result = translate(text)
    except TranslateError as e:
        print(f'{argv[1]}: {e}', file=sys.stderr)
        return 1
    with open(argv[2], 'w', encoding='utf-8') as f:
        f.write(result)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
