#!/usr/bin/env python3
"""Writes the NASM source of a large DOS program for measuring the block generator and the
compile time of its output: four code segments of about 50 KB each and a data segment, with
functions of game-like code (arithmetic on registers and memory, table lookups, short loops,
conditional branches, near and far calls, string instructions, multiplications and divisions,
shifts, port accesses). Every function is reachable from the entry point by direct calls, so
zubgen finds all of it without a code record. The program is never meant to run.

    scripts/make_large_program.py OUT.asm [--seed N] [--functions-per-segment N]
    nasm -f bin -o LARGE.EXE OUT.asm

The same seed always gives the same source (the default seed gives a 210 KB program).
"""
import argparse
import random

SEGMENTS = 4
REG16 = ["ax", "cx", "dx", "bx", "si", "di", "bp"]
REG8 = ["al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"]
ALU = ["add", "sub", "and", "or", "xor", "cmp", "adc", "sbb"]
JCC = ["jz", "jnz", "jc", "jnc", "jl", "jge", "jle", "jg", "jb", "jae", "js", "jns", "jbe", "ja"]
BASES = ["bx", "si", "di", "bx+si", "bx+di", "bp+si", "bp+di", "bp"]


class Writer:
    def __init__(self, rng):
        self.rng = rng
        self.lines = []
        self.label = 0
        self.relocs = []  # (label, segment index) of words holding a code segment number
        self.scope = ""  # the last non-local label, for the full names of local ones

    def new_label(self):
        self.label += 1
        return f".L{self.label}"

    def emit(self, text):
        self.lines.append("        " + text)

    def mark(self, label):
        if not label.startswith("."):
            self.scope = label
        self.lines.append(label + ":")

    def full(self, label):
        return self.scope + label if label.startswith(".") else label

    def mem(self, word=True):
        r = self.rng
        size = "word" if word else "byte"
        kind = r.random()
        if kind < 0.35:
            return f"{size} [0x{r.randrange(0, 0x8000) & ~1:04x}]"
        base = r.choice(BASES)
        if kind < 0.6:
            return f"{size} [{base}]"
        return f"{size} [{base}+0x{r.randrange(1, 0x400):x}]"

    def statement(self, depth, callees, far_callees):
        r = self.rng
        k = r.random()
        w = r.random() < 0.7
        reg = r.choice(REG16[:6]) if w else r.choice(REG8)
        other = r.choice(REG16[:6]) if w else r.choice(REG8)
        if k < 0.16:
            self.emit(f"mov {reg}, {other}" if r.random() < 0.4 else
                      f"mov {reg}, {r.randrange(0, 0x10000 if w else 0x100)}")
        elif k < 0.30:
            mem = self.mem(w)
            self.emit(f"mov {reg}, {mem}" if r.random() < 0.6 else f"mov {mem}, {reg}")
        elif k < 0.46:
            op = r.choice(ALU)
            form = r.random()
            if form < 0.4:
                self.emit(f"{op} {reg}, {other}")
            elif form < 0.7:
                self.emit(f"{op} {reg}, {r.randrange(0, 0x100 if not w else 0x1000)}")
            elif form < 0.85:
                self.emit(f"{op} {reg}, {self.mem(w)}")
            else:
                self.emit(f"{op} {self.mem(w)}, {reg}")
        elif k < 0.52:
            self.emit(f"{r.choice(['inc', 'dec'])} {reg}")
        elif k < 0.57:
            self.emit(f"{r.choice(['shl', 'shr', 'sar', 'rol', 'rcr'])} {reg}, "
                      f"{r.choice(['1', '1', '2', '4', 'cl'])}")
        elif k < 0.61:
            self.emit(f"push {r.choice(REG16[:6])}")
            self.statement(depth, callees, far_callees)
            self.emit(f"pop {r.choice(REG16[:6])}")
        elif k < 0.64:
            self.emit(f"lea {r.choice(REG16[:6])}, [{r.choice(BASES)}+{r.randrange(0, 0x200)}]")
        elif k < 0.66:
            self.emit(r.choice(["cbw", "cwd", "clc", "stc", "cld", "xchg ax, bx", "lodsb",
                                "stosw", "movsb", "lodsw", "stosb"]))
        elif k < 0.68:
            self.emit("mov cx, " + str(r.randrange(1, 64)))
            self.emit(r.choice(["rep movsw", "rep stosb", "rep movsb", "repe cmpsb"]))
        elif k < 0.70:
            self.emit(f"{r.choice(['mul', 'imul'])} {r.choice(['bx', 'cx', 'bl', 'cl'])}")
        elif k < 0.71:
            self.emit("mov bx, " + str(r.randrange(1, 200)))
            self.emit("xor dx, dx")
            self.emit(r.choice(["div bx", "idiv bx"]))
        elif k < 0.72:
            self.emit(r.choice(["in al, 0x60", "out 0x20, al", "mov dx, 0x3da",
                                "in al, dx", "out dx, al"]))
        elif k < 0.88 and depth < 3:
            # if ... [else ...]
            skip = self.new_label()
            self.emit(f"{r.choice(['cmp', 'test'])} {reg}, {other}")
            self.emit(f"{r.choice(JCC)} {skip}")
            for _ in range(r.randrange(1, 3)):
                self.statement(depth + 1, callees, far_callees)
            if r.random() < 0.4:
                end = self.new_label()
                self.emit(f"jmp {end}")
                self.mark(skip)
                for _ in range(r.randrange(1, 3)):
                    self.statement(depth + 1, callees, far_callees)
                self.mark(end)
            else:
                self.mark(skip)
        elif k < 0.90 and depth < 2:
            # a counted loop
            top = self.new_label()
            self.emit(f"mov cx, {r.randrange(2, 40)}")
            self.mark(top)
            self.emit("push cx")
            for _ in range(r.randrange(1, 5)):
                self.statement(depth + 1, callees, far_callees)
            self.emit("pop cx")
            self.emit(r.choice([f"loop {top}", f"dec cx\n        jnz {top}"]))
        elif k < 0.96 and callees:
            self.emit(f"call {r.choice(callees)}")
        elif k < 0.975 and far_callees:
            seg, name = r.choice(far_callees)
            here = self.new_label()
            self.mark(here)
            self.emit(f"call SEG{seg}_PARA:{name} - seg{seg}_base")
            self.relocs.append((self.full(here), seg))
        else:
            self.emit(f"mov {reg}, {self.mem(w)}")
            self.emit(f"test {reg}, {other}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=64)
    parser.add_argument("--functions-per-segment", type=int, default=384)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    per_segment = args.functions_per_segment
    names = [[f"f{s}_{i}" for i in range(per_segment)] for s in range(SEGMENTS)]
    sections = []
    relocs = []  # (section, label, target segment)
    for s in range(SEGMENTS):
        w = Writer(rng)
        w.lines.append("        align 16, db 0")
        w.lines.append(f"seg{s}_base:")
        if s == 0:
            w.mark("start")
            w.mark(".data")
            w.emit("mov ax, DATA_PARA")
            w.relocs.append((w.full(".data"), "data"))
            w.emit("mov ds, ax")
            w.emit("mov es, ax")
            w.mark(".frame")
            for t in range(SEGMENTS):
                here = w.new_label()
                w.mark(here)
                w.emit(f"call SEG{t}_PARA:all{t} - seg{t}_base")
                w.relocs.append((w.full(here), t))
            w.emit("mov ah, 1")
            w.emit("int 0x16")
            w.emit("jz .frame")
            w.emit("mov ax, 0x4c00")
            w.emit("int 0x21")
        # The segment's own entry calls every function in it.
        w.mark(f"all{s}")
        for name in names[s]:
            w.emit(f"call {name}")
        w.emit("retf")
        for i, name in enumerate(names[s]):
            w.label = 0
            w.mark(name)
            w.emit("push bp")
            w.emit("mov bp, sp")
            callees = names[s][max(0, i - 30):i]
            far = [(t, names[t][rng.randrange(per_segment)]) for t in range(SEGMENTS)
                   if t != s] if rng.random() < 0.3 else []
            for _ in range(rng.randrange(8, 40)):
                w.statement(0, callees, far)
            w.emit("pop bp")
            w.emit("ret")
        sections.append(w.lines)
        relocs += [(s, label, target) for label, target in w.relocs]
    out = ["; Generated by scripts/make_large_program.py. Do not edit.", "bits 16",
           "        org 0",
           "mz_header:",
           "        db 'MZ'",
           "        dw mz_image_bytes % 512",
           "        dw (mz_image_bytes + 511) / 512",
           f"        dw {len(relocs)}",
           "        dw mz_header_paras",
           "        dw 0x100",
           "        dw 0xFFFF",
           "        dw STACK_PARA",
           "        dw 0x800",
           "        dw 0",
           "        dw start - seg0_base",
           "        dw 0",
           "        dw mz_relocs - mz_header",
           "        dw 0",
           "mz_relocs:"]
    for s, label, target in relocs:
        # The segment word of a far call is 3 bytes into it; of MOV AX, imm16, 1 byte.
        skip = 1 if target == "data" else 3
        out.append(f"        dw {label} - seg{s}_base + {skip}, SEG{s}_PARA")
    out += ["        align 16, db 0",
            "mz_header_paras equ ($ - mz_header) / 16"]
    for s in range(SEGMENTS):
        out.append(f"SEG{s}_PARA equ (seg{s}_base - seg0_base) / 16")
    out.append("DATA_PARA equ (data_base - seg0_base) / 16")
    out.append("STACK_PARA equ DATA_PARA + 0x800")
    for lines in sections:
        out += lines
    out += ["        align 16, db 0",
            "data_base:",
            "        times 0x40 db 0x5a",
            "mz_image_bytes equ $ - mz_header"]
    with open(args.out, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
