; A little of everything that moves IP in its own way, forever: near and far calls, jumps and
; returns, conditional jumps and LOOP, prefixed and repeated string instructions, port
; accesses, software interrupts with IRET, POPF and STI, and the instructions that read their
; operands through the code bytes after a ModR/M byte. For comparing the run loop's
; back-to-back path with one instruction at a time; it never ends.
%include "mz.inc"
MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax
        xor ax, ax
        mov es, ax
        mov word [es:0x40 * 4], handler ; INT 40h and INTO (4) land in the handler
        mov [es:0x40 * 4 + 2], cs
        mov word [es:4 * 4], handler
        mov [es:4 * 4 + 2], cs
        mov ax, cs
        mov es, ax
        mov [far_target + 2], ax
        cld
again:
        mov cx, 5
.loop:
        call near_sub
        call word [sub_pointer]
        call far [far_target]
        mov bx, jump_table
        jmp word [bx]
.back:
        lock inc word [counter]
        mov si, source
        mov di, target
        push cx
        mov cx, 7
        rep movsb
        mov si, source
        mov di, target
        mov cx, 7
        repe cmpsb
        pop cx
        mov al, [es:source + 1]
        out 0x80, al
        in al, 0x60
        int 0x40
        mov al, 0x7F
        add al, 1               ; sets OF: INTO goes to the handler
        into
        pushf
        sti
        popf
        mov bx, bounds
        mov ax, 3
        bound ax, [bx]
        mov dx, 0
        mov ax, 1000
        mov bx, 7
        div bx
        mov bx, source
        mov al, 2
        xlatb
        enter 4, 0
        mov word [bp - 2], 0x1234
        leave
        test cx, 1
        jz .even
        add word [counter], 0x101
.even:
        loop .loop
        push word 0x55
        call ret_imm
        jmp again

near_sub:
        inc word [calls]
        ret
pointer_sub:
        add word [calls], 2
        ret
far_sub:
        add word [calls], 3
        retf
ret_imm:
        ret 2
handler:
        inc word [interrupts]
        iret
jump_target:
        jmp again.back

sub_pointer:    dw pointer_sub
far_target:     dw far_sub, 0
jump_table:     dw jump_target
bounds:         dw 0, 10
counter:        dw 0
calls:          dw 0
interrupts:     dw 0
source:         db 3, 1, 4, 1, 5, 9, 2
target:         times 7 db 0
MZ_END 256
