; A loop through the instruction forms that translated blocks render, for the lock-step check of
; blocks against the interpreter: arithmetic on registers and memory, shifts and rotates by 1,
; CL and an immediate, multiplication and division, decimal adjustment, moves and exchanges,
; the stack and the 80186 additions, every string instruction alone, with a segment override,
; backwards and repeated, reads and writes in the VGA window, the flag instructions, ports, and
; near, far and indirect transfers, each flag result kept in memory. It never ends; its values
; stay where no division faults.
%include "mz.inc"

; Keeps the flags where the check sees them: each instruction's flags in a word of their own.
%assign saved 0
%macro SAVEF 0
        pushf
        pop word [flagsave + saved]
%assign saved saved + 2
%endmacro

MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax
        mov es, ax
        xor bp, bp
again:
        cld
        mov bx, table
        mov si, source
        mov di, target
        mov cx, 5
        mov ax, 1234h
        mov dx, 0F00Fh

        ; arithmetic and logic, register and memory forms
        add [bx], al
        SAVEF
        add [bx + 2], ax
        SAVEF
        add al, [bx + 1]
        SAVEF
        adc ax, [bx + 4]
        SAVEF
        sbb dx, ax
        SAVEF
        or byte [bx + 1], 0Fh
        SAVEF
        and byte [bx + 1], 0F0h
        SAVEF
        sub word [bx + 6], 1
        SAVEF
        sub word [bx + 6], 1000h
        SAVEF
        xor ax, 5A5Ah
        SAVEF
        xor [bx + si - source + 8], dl
        SAVEF
        cmp al, 7Fh
        SAVEF
        cmp [bx + 2], dx
        SAVEF
        test byte [bx], 80h
        SAVEF
        test ax, dx
        SAVEF
        test [bx + 4], cx
        SAVEF
        neg ax
        SAVEF
        neg byte [bx + 12]
        SAVEF
        not dx
        not word [bx + 14]
        inc byte [bx + 3]
        SAVEF
        dec word [bx + 8]
        SAVEF
        inc bp
        SAVEF
        dec cl
        SAVEF
        adc byte [bx + 5], 3
        SAVEF
        sbb word [bx + 6], -2
        SAVEF

        ; shifts and rotates
        mov cl, 3
        rol al, 1
        SAVEF
        ror ax, cl
        SAVEF
        rcl dx, 1
        SAVEF
        rcr byte [bx], cl
        SAVEF
        shl word [bx + 2], 3
        SAVEF
        shr ax, 5
        SAVEF
        sar dx, cl
        SAVEF
        sal al, 1
        SAVEF
        rol word [bx + 4], 4
        SAVEF
        shr byte [bx + 5], 1
        SAVEF
        sar word [bx + 6], 1
        SAVEF
        mov cl, 0
        shl ax, cl
        SAVEF

        ; multiplication and division
        mov ax, 300
        mov cl, 7
        mul cl
        SAVEF
        imul word [bx + 4]
        SAVEF
        mov ax, -1000
        cwd
        mov cx, 7
        idiv cx
        SAVEF
        xor dx, dx
        SAVEF
        mov ax, 1000
        div word [bx + 16]
        SAVEF
        mov ax, 200
        div byte [bx + 10]
        SAVEF
        mov ax, -100
        idiv byte [bx + 10]
        SAVEF
        imul ax, dx, 37
        SAVEF
        imul si, [bx + 2], -3
        SAVEF
        imul di, cx, 1000
        SAVEF
        mov si, source
        mov di, target

        ; decimal adjustment
        mov al, 59h
        add al, 38h
        SAVEF
        daa
        SAVEF
        sub al, 12h
        SAVEF
        das
        SAVEF
        mov ax, 0109h
        add al, 5
        SAVEF
        aaa
        SAVEF
        sub al, 8
        SAVEF
        aas
        SAVEF
        aam
        SAVEF
        aad
        SAVEF
        aam 16
        SAVEF
        aad 16
        SAVEF

        ; moves and exchanges
        cbw
        cwd
        lahf
        xor ah, 0C1h
        SAVEF
        sahf
        SAVEF
        xchg ax, dx
        xchg [bx + 18], cx
        xchg cl, ch
        xchg si, di
        xchg si, di
        mov al, 3
        xlatb
        es xlatb
        lea di, [bx + si + 4]
        mov di, target
        mov al, [table + 3]
        mov [table + 20], ax
        mov ax, [es:table + 4]
        mov [cs:table + 22], al
        mov word [bx + 24], 0BEEFh
        mov byte [bx + si - source + 26], 77h
        mov cx, es
        mov word [bx + 28], ds
        mov es, [bx + 28]
        les di, [farptr]
        lds si, [farptr]
        mov di, target
        mov si, source
        salc

        ; the stack and the 80186 additions
        push ds
        push es
        pop es
        pop ds
        push word [bx + 2]
        pop word [bx + 30]
        push 1234h
        push -5
        pop ax
        pop dx
        pusha
        popa
        enter 8, 0
        mov word [bp - 2], 55AAh
        leave
        enter 4, 1
        leave
        pushf
        popf

        ; every string instruction alone, with overrides and backwards
        movsb
        movsw
        cmpsb
        SAVEF
        cmpsw
        SAVEF
        scasb
        SAVEF
        scasw
        SAVEF
        lodsb
        lodsw
        stosb
        stosw
        es movsb
        cs lodsw
        ss cmpsb
        SAVEF
        cs cmpsw
        SAVEF
        std
        movsw
        lodsb
        stosw
        scasw
        SAVEF
        cmpsb
        SAVEF
        cld

        ; repeated
        mov si, source
        mov di, target
        mov cx, 4
        rep movsb
        mov cx, 3
        repe cmpsb
        SAVEF
        mov cx, 5
        mov al, 0
        repne scasb
        SAVEF
        mov cx, 2
        rep stosw
        mov cx, 3
        rep lodsb

        ; the VGA window
        push es
        mov ax, 0A000h
        mov es, ax
        mov di, 100h
        mov si, source
        stosb
        stosw
        movsb
        movsw
        scasb
        SAVEF
        cmpsw
        SAVEF
        mov byte [es:di], 3
        mov al, [es:di]
        add [es:di + 2], al
        SAVEF
        mov cx, 3
        rep stosb
        pop es

        ; flags
        clc
        SAVEF
        stc
        SAVEF
        cmc
        SAVEF
        cli
        sti

        ; ports
        in al, 60h
        out 61h, al
        mov dx, 3C8h
        in al, dx
        out dx, al
        in ax, dx
        out dx, ax
        in ax, 40h
        out 42h, ax

        ; transfers
        call near_sub
        call word [near_ptr]
        mov ax, near_sub
        call ax
farcall:
        call 0:far_sub
        MZ_RELOC farcall + 3
        call far [farptr2]
        pushf
        push cs
        call iret_sub
        mov cx, 2
.loop1: loop .loop1
        mov cx, 3
.loop2: cmp cx, 2
        SAVEF
        loopnz .loop2
        mov cx, 2
.loop3: cmp cx, cx
        SAVEF
        loopz .loop3
        jcxz .nocx
        nop
.nocx:  mov ah, 0
        int 1Ah
        mov si, source
        mov di, target
        jmp word [again_ptr]

near_sub:
        inc word [table + 32]
        ret
far_sub:
        dec word [table + 34]
        retf 0
iret_sub:
        add word [table + 36], 3
        iret

table:  dw 1, 2, 300, 4, 5, 6, 7, 8, 90, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19
        times 56 db 0
farptr: dw target
        dw 0
        MZ_RELOC farptr + 2
farptr2: dw far_sub
        dw 0
        MZ_RELOC farptr2 + 2
near_ptr: dw near_sub
again_ptr: dw again
source: db 'ABCDEFGHIJKLMNOP'
target: times 32 db 0
flagsave: times 172 db 0
MZ_END 1024
