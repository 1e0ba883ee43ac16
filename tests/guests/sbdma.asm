; Plays a square wave through the Sound Blaster with DMA and an IRQ 7 handler of its own: one
; single-cycle block of 2,048 bytes, then auto-init blocks of 1,024 bytes over the same buffer
; until it leaves auto-init after the second one. Prints "irq N" (N interrupts seen) and ends;
; "sb fail X" names the step that went wrong.
%include "mz.inc"

BUFFER_BYTES equ 2048
HALF_BYTES equ 1024

MZ_BEGIN
start:
        mov ax, cs
        mov ds, ax
        mov es, ax

        ; A square wave with a period of 16 bytes (694 Hz at 11,111 Hz).
        mov di, buffer
        mov cx, BUFFER_BYTES
        xor bx, bx
.fill:  mov al, 0C0h
        test bl, 8
        jz .store
        mov al, 40h
.store: stosb
        inc bx
        loop .fill

        ; IRQ 7 arrives on vector 0Fh.
        xor ax, ax
        mov es, ax
        cli
        mov ax, [es:0Fh*4]
        mov [old_vector], ax
        mov ax, [es:0Fh*4+2]
        mov [old_vector+2], ax
        mov word [es:0Fh*4], irq7
        mov [es:0Fh*4+2], cs
        in al, 21h
        and al, 7Fh
        out 21h, al
        sti

        ; DSP reset: 1, then 0 on 226h; the DSP answers AAh.
        mov dx, 226h
        mov al, 1
        out dx, al
        in al, dx
        in al, dx
        xor al, al
        out dx, al
        mov dx, 22Eh
        mov cx, 1000
.ready: in al, dx
        test al, 80h
        jnz .answer
        loop .ready
        mov byte [fail_step], 'R'
        jmp fail
.answer:
        mov dx, 22Ah
        in al, dx
        cmp al, 0AAh
        je .reset_done
        mov byte [fail_step], 'A'
        jmp fail
.reset_done:
        mov al, 0D1h            ; speaker on
        call dsp_write
        mov al, 40h             ; time constant A6h: 11,111 Hz
        call dsp_write
        mov al, 0A6h
        call dsp_write

        ; The buffer's 20-bit address: page and 16-bit offset.
        mov ax, cs
        mov dx, ax
        mov cl, 4
        shl ax, cl
        mov cl, 12
        shr dx, cl
        add ax, buffer
        adc dl, 0
        mov [dma_address], ax
        mov [dma_page], dl

        ; Single-cycle: DMA mode 49h (single, read, channel 1), DSP command 14h.
        mov bl, 49h
        call program_dma
        mov al, 14h
        call dsp_write
        mov al, (BUFFER_BYTES - 1) & 0FFh
        call dsp_write
        mov al, (BUFFER_BYTES - 1) >> 8
        call dsp_write
        call wait_irq
        in al, 08h              ; the DMA controller reports the transfer complete
        cmp al, 02h
        je .auto
        mov byte [fail_step], 'S'
        jmp fail

        ; Auto-init: DMA mode 59h over the whole buffer, DSP blocks of half of it.
.auto:  mov bl, 59h
        call program_dma
        mov al, 48h
        call dsp_write
        mov al, (HALF_BYTES - 1) & 0FFh
        call dsp_write
        mov al, (HALF_BYTES - 1) >> 8
        call dsp_write
        mov al, 1Ch
        call dsp_write
        call wait_irq
        call wait_irq
        mov al, 0DAh            ; leave auto-init: the running block is the last
        call dsp_write
        call wait_irq
        in al, 08h
        cmp al, 02h
        je .done
        mov byte [fail_step], 'E'
        jmp fail

.done:  mov al, 0D3h            ; speaker off
        call dsp_write
        call restore
        mov al, [irq_count]
        add al, '0'
        mov [result_digit], al
        mov dx, result
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h

fail:   call restore
        mov dx, failure
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h

; Puts back the old IRQ 7 vector and masks the line again.
restore:
        cli
        in al, 21h
        or al, 80h
        out 21h, al
        xor ax, ax
        mov es, ax
        mov ax, [old_vector]
        mov [es:0Fh*4], ax
        mov ax, [old_vector+2]
        mov [es:0Fh*4+2], ax
        sti
        ret

; Writes AL to the DSP once its write buffer is ready.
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

; Programs DMA channel 1 with mode BL over the whole buffer.
program_dma:
        mov al, 05h             ; mask channel 1
        out 0Ah, al
        out 0Ch, al             ; clear the flip-flop
        mov al, bl
        out 0Bh, al
        mov ax, [dma_address]
        out 02h, al
        mov al, ah
        out 02h, al
        mov al, [dma_page]
        out 83h, al
        mov ax, BUFFER_BYTES - 1
        out 03h, al
        mov al, ah
        out 03h, al
        mov al, 01h             ; unmask channel 1
        out 0Ah, al
        ret

; Sleeps until the interrupt count moves.
wait_irq:
        mov al, [irq_count]
.sleep: hlt
        cmp al, [irq_count]
        je .sleep
        ret

irq7:   push ax
        push dx
        mov dx, 22Eh            ; acknowledge the DSP
        in al, dx
        mov al, 20h             ; end of interrupt
        out 20h, al
        inc byte [cs:irq_count]
        pop dx
        pop ax
        iret

irq_count:      db 0
old_vector:     dw 0, 0
dma_address:    dw 0
dma_page:       db 0
result:         db 'irq '
result_digit:   db '?', '$'
failure:        db 'sb fail '
fail_step:      db '?', '$'
buffer:         times BUFFER_BYTES db 0
MZ_END 512
