; Runs an undefined opcode (63h) at 0110:0002 without a handler of its own.
%include "mz.inc"
MZ_BEGIN
start:
        nop
        nop
        db 63h
        mov ax, 4C00h
        int 21h
padding: times 32 db 0     ; an executable has at least 64 bytes
MZ_END 256
