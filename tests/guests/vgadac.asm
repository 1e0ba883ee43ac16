; The DAC as the video BIOS leaves it: sets mode 13h through int 10h and reads all 256 entries
; back through ports 3C7h and 3C9h into the 768 bytes at offset 10h, then does the same for
; mode 12h into the 768 bytes after them, and ends.
%include "mz.inc"
MZ_BEGIN
start:
        jmp main
        align 16
mode13_dac: times 768 db 0FFh
mode12_dac: times 768 db 0FFh

main:
        mov ax, cs
        mov es, ax
        cld
        mov ax, 0013h
        int 10h
        mov di, mode13_dac
        call read_dac
        mov ax, 0012h
        int 10h
        mov di, mode12_dac
        call read_dac
        mov ax, 4C00h
        int 21h

; ES:DI: where the 256 red, green, blue triples go.
read_dac:
        mov dx, 3C7h
        xor al, al
        out dx, al              ; read index 0
        add dx, 2
        mov cx, 768
.next:  in al, dx
        stosb
        loop .next
        ret
MZ_END 256
