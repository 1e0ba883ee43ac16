; DOS memory: the program gives memory back, allocates, resizes and frees blocks.
%include "mz.inc"
%include "check.inc"
MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax              ; ES is still the program segment prefix, 0100h

        mov ah, 48h             ; the program owns everything at the start
        mov bx, 1
        int 21h
        FAIL_IF nc, 'a'
        cmp ax, 8
        FAIL_IF ne, 'b'
        mov ah, 4Ah
        mov bx, 1000h
        int 21h
        FAIL_IF c, 'c'
        mov ah, 48h
        mov bx, 10h
        int 21h
        FAIL_IF c, 'd'
        cmp ax, 1101h
        FAIL_IF ne, 'e'
        mov [block], ax
        mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        FAIL_IF nc, 'f'
        cmp ax, 8
        FAIL_IF ne, 'g'
        cmp bx, 8EEEh
        FAIL_IF ne, 'h'

        mov es, [block]         ; the block is real memory
        mov word [es:0], 1234h
        cmp word [es:0], 1234h
        FAIL_IF ne, 'i'
        mov ah, 4Ah             ; nothing above it: it may grow
        mov bx, 100h
        int 21h
        FAIL_IF c, 'j'
        mov ah, 49h
        int 21h
        FAIL_IF c, 'k'
        mov ah, 49h
        int 21h
        FAIL_IF nc, 'l'
        cmp ax, 9
        FAIL_IF ne, 'm'
        mov ax, 0100h           ; the program's own block cannot be freed
        mov es, ax
        mov ah, 49h
        int 21h
        FAIL_IF nc, 'n'
        mov ah, 4Ah             ; and grows back to at most 9F00h paragraphs
        mov bx, 0FFFFh
        int 21h
        FAIL_IF nc, 'o'
        cmp bx, 9F00h
        FAIL_IF ne, 'p'
        jmp report_ok

        GUEST_REPORT
block:  dw 0
MZ_END 256
