; Mode 13h: the first 64 default colours as bars, the greys (16-31) as bands, a white diagonal.
%include "mz.inc"
%include "vga.inc"
MZ_BEGIN
start:
        MODE13_DRAW
        xor dx, dx              ; y
.row:   xor bx, bx              ; x
.col:   mov ax, bx
        cmp dx, 100
        jae .grey
        mov cl, 5               ; rows 0-99: colour x / 5, 0 to 63
        div cl
        jmp .put
.grey:  mov cl, 20              ; rows 100-199: colour 16 + x / 20, the grey ramp
        div cl
        add al, 16
.put:   stosb
        inc bx
        cmp bx, 320
        jb .col
        inc dx
        cmp dx, 200
        jb .row

        xor di, di              ; pixel (i, i) in white, entry 15
        mov cx, 200
.diag:  mov byte [es:di], 15
        add di, 321
        loop .diag
        IDLE
MZ_END 256
