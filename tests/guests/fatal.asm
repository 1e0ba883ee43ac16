; Ends the way a game does when it gives up: a FATAL message, then exit code 1.
%include "mz.inc"
MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax
        mov dx, message
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h
message: db 'FATAL: cannot open LEVEL9.DAT$'
MZ_END 256
