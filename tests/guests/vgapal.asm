; Palette changes in mode 13h. Top half: colours 0-15 as stripes, with entries 2 and 3 changed
; through the DAC ports. Bottom half: colours 100-115, black until set: 100-107 a red ramp
; through the ports, 108 through int 10h AX=1010h, 109-115 a blue ramp through AX=1012h.
; A square at the lower right reads entries 108-115 back through AX=1015h and AX=1017h: green
; when they read back as written, red otherwise.
%include "mz.inc"
%include "vga.inc"
MZ_BEGIN
start:
        MODE13_DRAW
        mov ax, cs
        mov ds, ax
        xor dx, dx
.row:   xor bx, bx
.col:   mov ax, bx
        mov cl, 20
        div cl                  ; 16 stripes of 20 pixels
        cmp dx, 100
        jb .put
        add al, 100
.put:   stosb
        inc bx
        cmp bx, 320
        jb .col
        inc dx
        cmp dx, 200
        jb .row

        mov dx, 3C8h            ; entries 2 and 3: orange and pink
        mov al, 2
        out dx, al
        inc dx
        mov si, ports_small
        mov cx, 6
.small: lodsb
        out dx, al
        loop .small

        mov dx, 3C8h            ; entries 100-107: red ramp
        mov al, 100
        out dx, al
        inc dx
        xor bl, bl
.ramp:  mov al, bl
        shl al, 3
        add al, 7
        out dx, al              ; red = 8 i + 7
        xor al, al
        out dx, al
        out dx, al
        inc bl
        cmp bl, 8
        jb .ramp

        mov ax, 1010h           ; entry 108: (10, 63, 20)
        mov bx, 108
        mov dh, 10
        mov ch, 63
        mov cl, 20
        int 10h

        push ds
        pop es
        mov ax, 1012h           ; entries 109-115
        mov bx, 109
        mov cx, 7
        mov dx, blue_ramp
        int 10h

        ; Read back: entry 108 with 1015h, 109-115 with 1017h.
        mov ax, 1015h
        mov bx, 108
        int 10h
        mov al, 0Ch             ; red unless everything matches
        cmp dh, 10
        jne .show
        cmp ch, 63
        jne .show
        cmp cl, 20
        jne .show
        mov ax, 1017h
        mov bx, 109
        mov cx, 7
        mov dx, readback
        int 10h
        mov si, blue_ramp
        mov di, readback
        mov cx, 21
        repe cmpsb
        mov al, 0Ch
        jne .show
        mov al, 0Ah             ; green
.show:  mov bx, 0A000h
        mov es, bx
        mov di, 160 * 320 + 280
        mov dx, 30
.sq:    mov cx, 30
        rep stosb
        add di, 320 - 30
        dec dx
        jnz .sq
        IDLE

ports_small: db 63, 32, 0, 63, 20, 40
blue_ramp: db 0, 0, 20,  0, 0, 27,  0, 0, 34,  0, 0, 41,  0, 0, 48,  0, 0, 55,  0, 0, 62
readback: times 21 db 0FFh
MZ_END 256
