; Prints a line through DOS and ends with exit code 0.
%include "mz.inc"
MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax
        mov dx, message
        mov ah, 09h
        int 21h
        mov ax, [data_segment]
        mov ax, 4C00h
        int 21h
message: db 'Hello from a guest$'
data_segment: dw 0
MZ_RELOC data_segment
MZ_END 256
