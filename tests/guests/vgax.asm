; Unchained 256-colour mode at 320x240: a tiled playfield scrolled by the start address and
; panned by one pixel, and a status bar below a split screen at output row 200.
;
; Memory (per plane, 80 bytes a row): status bar rows 0-39 at address 0, playfield rows 0-299
; at address 3200. Pixel (x, y) of an area is plane x AND 3, offset base + y * 80 + x / 4.
%include "mz.inc"
%include "vga.inc"
STATUS_BASE equ 0
PLAYFIELD_BASE equ 3200
START equ PLAYFIELD_BASE + 13 * 80 + 1  ; 13 rows down, 4 pixels right

MZ_BEGIN
start:
        mov ax, 0013h
        int 10h
        SEQ 4, 06h              ; chain 4 off
        SEQ 2, 0Fh
        mov ax, 0A000h
        mov es, ax
        cld
        xor di, di              ; clear all four planes
        xor ax, ax
        mov cx, 8000h
        rep stosw

        mov dx, 3C2h
        mov al, 0E3h
        out dx, al
        CRTC 11h, 2Ch           ; registers 0-7 writable
        CRTC 06h, 0Dh
        CRTC 07h, 3Eh           ; display end bit 8, line compare bit 8
        CRTC 09h, 01h           ; two scan lines per row, line compare bit 9 clear
        CRTC 10h, 0EAh
        CRTC 11h, 0ACh
        CRTC 12h, 0DFh          ; display end 479: 240 rows
        CRTC 14h, 00h           ; byte addressing
        CRTC 15h, 0E7h
        CRTC 16h, 06h
        CRTC 17h, 0E3h
        CRTC 18h, 8Fh           ; line compare 399: the split starts at row 200

        ; Playfield: 16x16 tiles in colours 32-63 with a black grid, rows 0-299.
        mov bp, 0               ; plane
.pf_plane:
        mov cx, bp
        mov ah, 1
        shl ah, cl
        mov al, 2
        mov dx, 3C4h
        out dx, ax
        mov di, PLAYFIELD_BASE
        xor dx, dx              ; y
.pf_row:
        xor si, si              ; byte in the row
.pf_byte:
        mov bx, si
        shl bx, 2
        add bx, bp              ; x
        xor al, al
        test bl, 15
        jz .pf_put
        test dl, 15
        jz .pf_put
        mov ax, bx
        shr ax, 4
        mov cx, dx
        shr cx, 3
        and cl, 0FEh
        add ax, cx              ; x / 16 + 2 * (y / 16)
        and al, 31
        add al, 32
.pf_put:
        stosb
        inc si
        cmp si, 80
        jb .pf_byte
        inc dx
        cmp dx, 300
        jb .pf_row
        inc bp
        cmp bp, 4
        jb .pf_plane

        ; Status bar: a white top line, grey blocks below, rows 0-39.
        mov bp, 0
.sb_plane:
        mov cx, bp
        mov ah, 1
        shl ah, cl
        mov al, 2
        mov dx, 3C4h
        out dx, ax
        mov di, STATUS_BASE
        xor dx, dx
.sb_row:
        xor si, si
.sb_byte:
        mov al, 15              ; white
        test dx, dx
        jz .sb_put
        mov bx, si
        shl bx, 2
        add bx, bp
        shr bx, 4
        mov al, bl
        and al, 15
        add al, 16
.sb_put:
        stosb
        inc si
        cmp si, 80
        jb .sb_byte
        inc dx
        cmp dx, 40
        jb .sb_row
        inc bp
        cmp bp, 4
        jb .sb_plane

        CRTC 0Ch, START >> 8
        CRTC 0Dh, START & 0FFh
        AC 13h, 02h             ; one pixel to the left
        AC 10h, 61h             ; panning off below the split
        IDLE
MZ_END 256
