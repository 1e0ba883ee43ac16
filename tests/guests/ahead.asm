; Answers each key two frames after it has read it: the picture's top band takes a new colour,
; and the key chooses what else is done, each a step outside the machine.
;   F  AHEAD.DAT created, "key N" written to it, closed (N: the keys read so far, a digit)
;   D  AHEAD.DAT deleted
;   T  "typed N" printed with function 09h
;   W  "out N" written to handle 1
;   X  the program ends
; One pass of the main loop per frame: it waits for the start of the vertical retrace.
%include "mz.inc"
MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax
        mov ax, 0013h
        int 10h
        mov ax, 0A000h
        mov es, ax
main_loop:
        call wait_retrace
        mov ah, 01h
        int 16h
        jz main_loop
        mov ah, 00h
        int 16h
        mov [scan], ah
        inc byte [count]
        mov al, [count]
        add al, '0'
        mov [file_digit], al
        mov [typed_digit], al
        mov [out_digit], al
        call wait_retrace
        call wait_retrace
        call paint
        mov ah, [scan]
        cmp ah, 21h
        je write_file
        cmp ah, 20h
        je delete_file
        cmp ah, 14h
        je print_text
        cmp ah, 11h
        je write_out
        cmp ah, 2Dh
        je finish
        jmp main_loop

write_file:
        mov ah, 3Ch
        xor cx, cx
        mov dx, file_name
        int 21h
        jc main_loop
        mov bx, ax
        mov ah, 40h
        mov cx, file_text_end - file_text
        mov dx, file_text
        int 21h
        mov ah, 3Eh
        int 21h
        jmp main_loop

delete_file:
        mov ah, 41h
        mov dx, file_name
        int 21h
        jmp main_loop

print_text:
        mov ah, 09h
        mov dx, typed_text
        int 21h
        jmp main_loop

write_out:
        mov ah, 40h
        mov bx, 1
        mov cx, out_text_end - out_text
        mov dx, out_text
        int 21h
        jmp main_loop

finish:
        mov ax, 4C00h
        int 21h

; The top 20 lines in colour 9 x N.
paint:
        mov al, [count]
        mov ah, 9
        mul ah
        xor di, di
        mov cx, 320 * 20
        cld
        rep stosb
        ret

; Waits for the start of the next vertical retrace.
wait_retrace:
        mov dx, 3DAh
.in_retrace:
        in al, dx
        test al, 08h
        jnz .in_retrace
.before:
        in al, dx
        test al, 08h
        jz .before
        ret

scan:   db 0
count:  db 0
file_name: db 'AHEAD.DAT', 0
file_text: db 'key '
file_digit: db '0', 13, 10
file_text_end:
typed_text: db 'typed '
typed_digit: db '0$'
out_text: db 'out '
out_digit: db '0', 13, 10
out_text_end:
MZ_END 256
