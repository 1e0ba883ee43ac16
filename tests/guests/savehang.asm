; Writes a save file, says so, and then runs on without ever closing it.
%include "mz.inc"
MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        jc stop
        mov bx, ax
        mov ah, 40h
        mov cx, data_end - data
        mov dx, data
        int 21h
        mov dx, written
        mov ah, 09h
        int 21h
spin:
        jmp spin
stop:
        mov ax, 4C01h
        int 21h
name:    db 'SAVE.DAT', 0
written: db 'written$'
data:    db 'ZUB save file, slot 1: level 7, score 0012345, lives 3.', 13, 10
data_end:
MZ_END 256
