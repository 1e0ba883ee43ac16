; Keys as a game sees them: first through its own keyboard interrupt (raw bytes from port 60h,
; acknowledged at the controller), then, with the BIOS handler back in place, through int 16h.
; Expects the cursor-up key (extended) pressed and released, then "a", "A" and Enter.
; Raw bytes at offset 4 (linear 1104h), their count at offset 2; int 16h words at 14h.
%include "mz.inc"
%include "check.inc"
MZ_BEGIN
start:
        jmp short main
        align 2
count:  dw 0
bytes:  times 16 db 0
keys:   times 8 dw 0
main:
        mov ax, cs
        mov ds, ax
        mov ax, 3509h
        int 21h
        mov [old_vector], bx
        mov [old_vector + 2], es
        mov ax, 2509h
        mov dx, keyboard_interrupt
        int 21h
wait_raw:
        hlt
        cmp word [count], 4
        jb wait_raw
        push ds
        lds dx, [old_vector]
        mov ax, 2509h
        int 21h
        pop ds

        mov di, keys
read_key:
        mov ah, 01h
        int 16h
        jz no_key
        mov ah, 00h
        int 16h
        mov [di], ax
        add di, 2
        cmp ax, 1C0Dh
        je check
        cmp di, keys + 16
        jb read_key
        jmp check
no_key:
        hlt
        jmp read_key

check:
        mov ax, cs
        mov es, ax
        mov si, expected_bytes
        mov di, bytes
        mov cx, 4
        repe cmpsb
        FAIL_IF ne, 'r'
        mov si, expected_keys
        mov di, keys
        mov cx, 3
        repe cmpsw
        FAIL_IF ne, 'k'
        jmp report_ok

keyboard_interrupt:
        push ax
        push bx
        in al, 60h
        mov bx, [cs:count]
        cmp bx, 16
        jae .full
        mov [cs:bytes + bx], al
        inc word [cs:count]
.full:
        mov al, 20h
        out 20h, al
        pop bx
        pop ax
        iret

        GUEST_REPORT
old_vector:     dd 0
expected_bytes: db 0E0h, 48h, 0E0h, 0C8h
expected_keys:  dw 1E61h, 1E41h, 1C0Dh
MZ_END 256
