; Saves as a game does: SAVE.DAT created and written in three pieces, the last one long, then
; the score in the middle of HI.DAT changed in place, each file closed. A step DOS refuses is
; reported as "NAME refused n" with its DOS error n, and the program goes on with the next file;
; "saved" ends the run.
%include "mz.inc"
MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax

        mov word [handle], 0
        mov ah, 3Ch
        xor cx, cx
        mov dx, save_name
        int 21h
        jc .save_refused
        mov [handle], ax
        mov bx, ax
        mov ah, 40h
        mov cx, 20
        mov dx, save_data
        int 21h
        jc .save_refused
        mov ah, 40h
        mov cx, 1
        mov dx, save_data + 20
        int 21h
        jc .save_refused
        mov ah, 40h
        mov cx, save_end - save_data - 21
        mov dx, save_data + 21
        int 21h
        jc .save_refused
        mov ah, 3Eh
        int 21h
        jmp .hi
.save_refused:
        add al, '0'
        mov [save_error], al
        mov dx, save_refused_text
        mov ah, 09h
        int 21h
        mov ah, 3Eh
        mov bx, [handle]
        int 21h

.hi:
        mov word [handle], 0
        mov ax, 3D02h
        mov dx, hi_name
        int 21h
        jc .hi_refused
        mov [handle], ax
        mov bx, ax
        mov ax, 4200h
        xor cx, cx
        mov dx, 4
        int 21h
        jc .hi_refused
        mov ah, 40h
        mov bx, [handle]
        mov cx, 6
        mov dx, hi_score
        int 21h
        jc .hi_refused
        mov ah, 3Eh
        int 21h
        jmp .done
.hi_refused:
        add al, '0'
        mov [hi_error], al
        mov dx, hi_refused_text
        mov ah, 09h
        int 21h
        mov ah, 3Eh
        mov bx, [handle]
        int 21h

.done:
        mov dx, saved_text
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h

save_name:         db 'SAVE.DAT', 0
hi_name:           db 'HI.DAT', 0
save_refused_text: db 'SAVE.DAT refused '
save_error:        db '?$'
hi_refused_text:   db 'HI.DAT refused '
hi_error:          db '?$'
saved_text:        db 'saved$'
hi_score:          db '000900'
handle:            dw 0
save_data:         db 'ZUB save file, slot 2: level 9, score 0054321.', 13, 10
                   times 1500 db '.'
                   db 13, 10
save_end:
MZ_END 256
