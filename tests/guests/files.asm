; File services as a game uses them: create, write, seek, read, close, delete, and the order
; in which a name is looked up (settings folder, game pack, game folder). The test puts
; ORDER1.DAT in all three places, ORDER2.DAT in the pack and the game folder, ORDER3.DAT in the
; game folder only, each file's first byte saying where it is (S, P, G).
%include "mz.inc"
%include "check.inc"
MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax

        mov ah, 3Ch
        xor cx, cx
        mov dx, save_name
        int 21h
        FAIL_IF c, 'a'
        mov [handle], ax
        mov bx, ax
        mov ah, 40h
        mov cx, 5
        mov dx, hello
        int 21h
        FAIL_IF c, 'b'
        cmp ax, 5
        FAIL_IF ne, 'c'
        mov ax, 4200h
        mov bx, [handle]
        xor cx, cx
        mov dx, 1
        int 21h
        FAIL_IF c, 'd'
        mov ah, 3Fh
        mov bx, [handle]
        mov cx, 10
        mov dx, buffer
        int 21h
        FAIL_IF c, 'e'
        cmp ax, 4
        FAIL_IF ne, 'f'
        cmp word [buffer], 'EL'
        FAIL_IF ne, 'g'
        cmp word [buffer + 2], 'LO'
        FAIL_IF ne, 'h'
        mov ax, 4202h           ; the end: the length
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        int 21h
        cmp ax, 5
        FAIL_IF ne, 'i'
        mov ah, 3Eh
        mov bx, [handle]
        int 21h
        FAIL_IF c, 'j'
        mov ah, 3Eh             ; closed already
        mov bx, [handle]
        int 21h
        FAIL_IF nc, 'k'

        mov dx, order1_name
        mov bl, 'S'
        call check_first_byte
        mov dx, order2_name
        mov bl, 'P'
        call check_first_byte
        mov dx, order3_name
        mov bl, 'G'
        call check_first_byte

        mov ah, 41h             ; game folder files are never deleted
        mov dx, order3_name
        int 21h
        FAIL_IF nc, 'l'
        cmp ax, 2
        FAIL_IF ne, 'm'
        mov ah, 41h             ; but a file the game wrote is
        mov dx, save_name
        int 21h
        FAIL_IF c, 'n'
        mov ax, 3D00h
        mov dx, save_name
        int 21h
        FAIL_IF nc, 'o'
        cmp ax, 2
        FAIL_IF ne, 'p'
        jmp report_ok

; Opens the file named at DS:DX and checks that its first byte is BL.
check_first_byte:
        mov ax, 3D00h
        int 21h
        FAIL_IF c, 'q'
        mov [handle], ax
        push bx
        mov bx, ax
        mov ah, 3Fh
        mov cx, 1
        mov dx, buffer
        int 21h
        pop bx
        FAIL_IF c, 'r'
        cmp [buffer], bl
        FAIL_IF ne, bl
        mov ah, 3Eh
        mov bx, [handle]
        int 21h
        ret

        GUEST_REPORT
save_name:   db 'C:\ZUB\SAVE.DAT', 0
order1_name: db 'ORDER1.DAT', 0
order2_name: db 'ORDER2.DAT', 0
order3_name: db 'order3.dat', 0
hello:       db 'HELLO'
handle:      dw 0
buffer:      times 16 db 0
MZ_END 256
