; Keeps every device busy at once, for as long as it runs, and shows what it sees: a machine
; saved at any frame is in the middle of everything.
;
;   Sound Blaster  auto-init DMA output, blocks of 1,000 bytes over a 4,096-byte buffer, so that
;                  the controller wraps in the middle of a block; IRQ 7 counted
;   OPL2           a note keyed on every 16 frames on the next channel with a slow envelope,
;                  keyed off 8 frames later
;   timer          channel 0 in mode 0 (one shot of 55 ms) armed every 4 frames, so that it is
;                  nearly always pending; IRQ 0 counted
;   keyboard       an IRQ 1 handler of its own keeps the bytes of port 60h; IRQ 1 is masked for
;                  16 frames of every 32, so that bytes wait in the ring with one latched
;   files          BUSYIN.DAT (the test's) read 8 bytes every 4 frames; BUSYOUT.DAT created and
;                  written 8 bytes every 4 frames; both stay open
;
; The status block (counters, keys, bytes read) is copied to the top rows of the mode 13h
; screen every frame, so that the picture tells every difference.
%include "mz.inc"

BUFFER_BYTES equ 4096
BLOCK_BYTES equ 1000

MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov ax, 0013h
        int 10h

        ; A slow triangle in the DMA buffer.
        mov di, buffer
        mov cx, BUFFER_BYTES
        xor bx, bx
.fill:  mov al, bl
        test bl, 80h
        jz .up
        not al
.up:    shl al, 1
        stosb
        inc bx
        loop .fill

        mov ah, 3Dh             ; open BUSYIN.DAT for reading
        mov al, 0
        mov dx, in_name
        int 21h
        jc .no_in
        mov [in_handle], ax
.no_in: mov ah, 3Ch             ; create BUSYOUT.DAT
        xor cx, cx
        mov dx, out_name
        int 21h
        jc .no_out
        mov [out_handle], ax
.no_out:

        xor ax, ax
        mov es, ax
        cli
        mov word [es:08h*4], irq0
        mov [es:08h*4+2], cs
        mov word [es:09h*4], irq1
        mov [es:09h*4+2], cs
        mov word [es:0Fh*4], irq7
        mov [es:0Fh*4+2], cs
        in al, 21h
        and al, 7Ch             ; IRQ 0, 1 and 7 on
        out 21h, al
        sti
        push cs
        pop es

        call sb_start

main_loop:
        call wait_frame
        inc word [frame]
        mov ax, [frame]

        test ax, 3              ; every 4 frames: the one shot again
        jnz .no_timer
        mov al, 30h             ; channel 0, low then high, mode 0
        out 43h, al
        xor al, al
        out 40h, al
        out 40h, al
        mov ax, [frame]
.no_timer:
        test ax, 15             ; every 16 frames: a note on; 8 frames later: off
        jnz .no_on
        call note_on
        jmp .notes_done
.no_on: mov bx, ax
        and bx, 15
        cmp bx, 8
        jne .notes_done
        call note_off
.notes_done:
        mov ax, [frame]
        in al, 21h              ; IRQ 1 masked while bit 4 of the frame is set
        and al, 0FDh
        test byte [frame], 16
        jz .unmask
        or al, 02h
.unmask:
        out 21h, al
        mov ax, [frame]
        test ax, 3
        jnz .no_files
        call file_step
.no_files:
        call show
        jmp main_loop

; Waits for the start of the next vertical retrace.
wait_frame:
        mov dx, 3DAh
.in:    in al, dx
        test al, 8
        jnz .in
.out:   in al, dx
        test al, 8
        jz .out
        ret

; The status block to the top of the screen, four rows of 320 pixels.
show:
        push es
        mov ax, 0A000h
        mov es, ax
        xor di, di
        mov si, status
        mov cx, status_end - status
        rep movsb
        mov si, buffer
        mov cx, 320
        rep movsb
        pop es
        ret

file_step:
        mov bx, [in_handle]
        or bx, bx
        jz .write
        mov ah, 3Fh
        mov cx, 8
        mov dx, read_bytes
        int 21h
        jc .write
        add [read_total], ax
.write: mov bx, [out_handle]
        or bx, bx
        jz .done
        mov ax, [frame]
        mov [write_bytes], ax
        mov ax, [irq7_count]
        mov [write_bytes + 2], ax
        mov ax, [irq0_count]
        mov [write_bytes + 4], ax
        mov ax, [key_count]
        mov [write_bytes + 6], ax
        mov ah, 40h
        mov cx, 8
        mov dx, write_bytes
        int 21h
.done:  ret

; OPL register AL := AH; AX kept.
opl:    push dx
        push ax
        mov dx, 388h
        out dx, al
        inc dx
        mov al, ah
        out dx, al
        pop ax
        pop dx
        ret

; Keys a note on channel [channel] with a slow attack and decay, and moves to the next channel.
note_on:
        mov bl, [channel]
        xor bh, bh
        mov cl, [slot_of_channel + bx]  ; the modulator's register offset
        mov al, 20h
        add al, cl
        mov ah, 01h                     ; modulator: MULT 1
        call opl
        add al, 3
        call opl                        ; carrier too
        mov al, 40h
        add al, cl
        mov ah, 3Fh                     ; modulator silent
        call opl
        add al, 3
        mov ah, 04h                     ; carrier loud
        call opl
        mov al, 60h
        add al, cl
        mov ah, 33h
        call opl
        add al, 3
        mov ah, 32h                     ; attack 3, decay 2: long ramps
        call opl
        mov al, 80h
        add al, cl
        mov ah, 44h
        call opl
        add al, 3
        mov ah, 43h
        call opl
        mov al, 0A0h
        add al, bl
        mov ah, [frame]
        or ah, 80h
        call opl
        mov al, 0B0h
        add al, bl
        mov ah, 2Dh                     ; key on, block 3
        call opl
        mov [last_channel], bl
        inc bl
        cmp bl, 9
        jb .store
        xor bl, bl
.store: mov [channel], bl
        ret

note_off:
        mov al, 0B0h
        add al, [last_channel]
        mov ah, 0Dh
        call opl
        ret

; DSP: reset, speaker on, 11,111 Hz, auto-init blocks over the buffer.
sb_start:
        mov dx, 226h
        mov al, 1
        out dx, al
        xor al, al
        out dx, al
        mov dx, 22Eh
.ready: in al, dx
        test al, 80h
        jz .ready
        mov dx, 22Ah
        in al, dx
        mov al, 0D1h
        call dsp_write
        mov al, 40h
        call dsp_write
        mov al, 0A6h
        call dsp_write
        mov ax, cs
        mov dx, ax
        mov cl, 4
        shl ax, cl
        mov cl, 12
        shr dx, cl
        add ax, buffer
        adc dl, 0
        mov bx, ax
        mov al, 05h             ; program DMA channel 1, auto-init read
        out 0Ah, al
        out 0Ch, al
        mov al, 59h
        out 0Bh, al
        mov al, bl
        out 02h, al
        mov al, bh
        out 02h, al
        mov al, dl
        out 83h, al
        mov al, (BUFFER_BYTES - 1) & 0FFh
        out 03h, al
        mov al, (BUFFER_BYTES - 1) >> 8
        out 03h, al
        mov al, 01h
        out 0Ah, al
        mov al, 48h
        call dsp_write
        mov al, (BLOCK_BYTES - 1) & 0FFh
        call dsp_write
        mov al, (BLOCK_BYTES - 1) >> 8
        call dsp_write
        mov al, 1Ch
        call dsp_write
        ret

dsp_write:
        push dx
        push ax
        mov dx, 22Ch
.busy:  in al, dx
        test al, 80h
        jnz .busy
        pop ax
        out dx, al
        pop dx
        ret

irq0:   inc word [cs:irq0_count]
        push ax
        mov al, 20h
        out 20h, al
        pop ax
        iret

irq1:   push ax
        push bx
        in al, 60h
        mov bx, [cs:key_count]
        and bx, 15
        mov [cs:keys + bx], al
        inc word [cs:key_count]
        mov al, 20h
        out 20h, al
        pop bx
        pop ax
        iret

irq7:   push ax
        push dx
        mov dx, 22Eh
        in al, dx
        ; Every block end changes the next bytes of the buffer: what plays shows where it was.
        push bx
        mov bx, [cs:irq7_count]
        and bx, BUFFER_BYTES - 1
        xor byte [cs:buffer + bx], 55h
        pop bx
        mov al, 20h
        out 20h, al
        inc word [cs:irq7_count]
        pop dx
        pop ax
        iret

in_name:        db 'BUSYIN.DAT', 0
out_name:       db 'BUSYOUT.DAT', 0
in_handle:      dw 0
out_handle:     dw 0
channel:        db 0
last_channel:   db 0
slot_of_channel: db 0, 1, 2, 8, 9, 10, 16, 17, 18
write_bytes:    times 8 db 0
status:
frame:          dw 0
irq0_count:     dw 0
irq7_count:     dw 0
key_count:      dw 0
read_total:     dw 0
keys:           times 16 db 0
read_bytes:     times 8 db 0
status_end:
buffer:         times BUFFER_BYTES db 0
MZ_END 512
