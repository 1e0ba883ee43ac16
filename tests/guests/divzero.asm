; Divides by zero at 0110:0005 without a handler of its own.
%include "mz.inc"
MZ_BEGIN
start:
        mov ax, 1               ; 3 bytes
        xor bl, bl              ; 2 bytes
        div bl                  ; offset 5
        mov ax, 4C00h
        int 21h
padding: times 32 db 0     ; an executable has at least 64 bytes
MZ_END 256
