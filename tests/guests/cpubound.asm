; Never idles: arithmetic, memory, string and branch instructions in a loop, as a game's inner
; loops are. For speed measurements; it never ends.
%include "mz.inc"
MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax
        mov es, ax
        cld
outer:
        mov si, source
        mov di, target
        mov cx, 16
        rep movsw
        mov cx, 100
inner:
        add ax, bx
        xor bx, cx
        mov [value], ax
        mov dx, [value]
        shl dx, 1
        adc ax, dx
        dec cx
        jnz inner
        jmp outer
value:  dw 0
source: times 32 db 0
target: times 32 db 0
MZ_END 256
