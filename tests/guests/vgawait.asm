; Waits for the vertical retrace in a tight loop, as games do to pace themselves, and changes
; a palette entry once a frame.
%include "mz.inc"
%include "vga.inc"
MZ_BEGIN
start:
        mov ax, 0013h
        int 10h
        xor bl, bl
.frame: mov dx, 3DAh
.out:   in al, dx               ; let a retrace in progress end
        test al, 8
        jnz .out
.in:    in al, dx               ; wait for the next one
        test al, 8
        jz .in
        mov dx, 3C8h
        xor al, al
        out dx, al
        inc dx
        inc bl
        mov al, bl
        and al, 3Fh
        out dx, al
        out dx, al
        out dx, al
        jmp .frame
MZ_END 256
