; ZUB demo: a small side-scrolling shooter for the emulated PC.
;
; It drives the machine the way the real game's engine does: an unchained 256-colour mode at
; 320x240 whose playfield scrolls through the CRTC start address and the pel panning register,
; a status bar held still below a split screen, DAC fades, AdLib music from its own timer
; interrupt (the PIT runs at 140 Hz and the BIOS tick is kept at 18.2 Hz by chaining), Sound
; Blaster effects by single-cycle DMA with its own IRQ handler, its own keyboard handler with
; E0-prefixed keys, and a high-score file in the settings folder.
;
; Keys: arrows move, Right Ctrl (or Left Ctrl, Space) fires, Enter starts, Esc quits.
; Everything random comes from a fixed seed, so a key script replays the same game.

        cpu 186
%include "mz.inc"
%include "defs.inc"

MZ_BEGIN
start:
        jmp Main

%include "video.inc"
%include "sound.inc"
%include "input.inc"
%include "game.inc"

;---------------------------------------------------------------------------
; Start-up and shutdown
;---------------------------------------------------------------------------
Main:
        mov ax, cs
        mov ds, ax
        mov bx, es
        cld
        ; clear the uninitialised data (the stack lies above it)
        push ds
        pop es
        mov di, bss_start
        mov cx, BSS_BYTES / 2
        xor ax, ax
        rep stosw
        mov [pspSeg], bx

        ; keep only what the program needs, then ask DOS for the effects' buffer
        mov es, [pspSeg]
        mov bx, cs
        sub bx, [pspSeg]
        add bx, (mz_stack_top + 15) / 16
        mov ah, 4Ah
        int 21h
        jc FailMemory
        mov bx, 1000h
        mov ah, 48h
        int 21h
        jc FailMemory
        call PlaceSfxBuffer

        mov word [rngState], RNG_SEED
        mov byte [lives], START_LIVES
        call BuildWorld
        call BuildExplosions
        call BuildPalette
        call BuildSamples
        call LoadHiScore

        call ParseBlaster
        call SbInit
        call OplInit
        call InstallHandlers

        call SetupVideo
        mov byte [musicOn], 1

.loop:  call TitleScreen
        cmp byte [quitRequested], 0
        jne .quit
        call PlayGame
        cmp byte [quitRequested], 0
        je .loop

.quit:  call FadeOut
        call SaveHiScoreIfBeaten
        call RemoveHandlers
        call OplSilence
        call SbShutdown
        mov ax, 0003h
        int 10h
        mov dx, byeText
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h

FailMemory:
        mov dx, noMemoryText
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h

; Picks, inside the 64 KB block at segment AX, a start from which all effects fit without
; crossing a 64 KB physical page (the DMA controller cannot carry into the page register).
PlaceSfxBuffer:
        mov bx, ax
        and bx, 0FFFh
        jz .use                 ; already on a page boundary
        shl bx, 4
        neg bx                  ; bytes left before the next boundary
        cmp bx, SFX_BYTES
        jae .use
        add ax, 0FFFh
        and ax, 0F000h
.use:   mov [sfxSeg], ax
        mov bx, ax
        shr bx, 12
        mov [sfxDmaPage], bl
        shl ax, 4
        mov [sfxDmaBase], ax
        ret

;---------------------------------------------------------------------------
; High-score file (in the settings folder: that is where DOS puts what a game writes)
;---------------------------------------------------------------------------
LoadHiScore:
        mov dx, hiName
        mov ax, 3D00h
        int 21h
        jc .done
        mov bx, ax
        mov dx, fileBuf
        mov cx, HI_FILE_BYTES
        mov ah, 3Fh
        int 21h
        mov si, 0
        jc .close
        mov si, ax
.close: mov ah, 3Eh
        int 21h
        cmp si, SCORE_DIGITS
        jb .done
        ; accept six digits only; anything else leaves the high score at zero
        mov si, fileBuf
        mov cx, SCORE_DIGITS
.check: lodsb
        cmp al, '0'
        jb .done
        cmp al, '9'
        ja .done
        loop .check
        mov si, fileBuf
        mov di, hiScore
        push ds
        pop es
        mov cx, SCORE_DIGITS
        rep movsb
.done:  ret

SaveHiScoreIfBeaten:
        cmp byte [hiBeaten], 0
        je .done
        mov byte [hiBeaten], 0
        mov dx, hiName
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc .done
        mov bx, ax
        push ds
        pop es
        mov si, hiScore
        mov di, fileBuf
        mov cx, SCORE_DIGITS
        rep movsb
        mov ax, 0A0Dh
        stosw
        mov dx, fileBuf
        mov cx, HI_FILE_BYTES
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
.done:  ret

%include "data.inc"

MZ_END BSS_BYTES + STACK_BYTES

%include "bss.inc"
