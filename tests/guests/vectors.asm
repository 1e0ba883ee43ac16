; Interrupt vectors through DOS: set, get, and call an own handler.
%include "mz.inc"
%include "check.inc"
MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax
        mov ax, 3561h           ; an untouched vector points at its ROM stub
        int 21h
        cmp bx, 61h * 4
        FAIL_IF ne, 'a'
        mov ax, es
        cmp ax, 0F000h
        FAIL_IF ne, 'b'
        mov ax, 2560h
        mov dx, handler
        int 21h
        mov ax, 3560h
        int 21h
        cmp bx, handler
        FAIL_IF ne, 'c'
        mov ax, es
        mov cx, cs
        cmp ax, cx
        FAIL_IF ne, 'd'
        mov ax, 1111h
        int 60h
        cmp ax, 2222h
        FAIL_IF ne, 'e'
        jmp report_ok
handler:
        mov ax, 2222h
        iret

        GUEST_REPORT
MZ_END 256
