; A full-scale sine of 22 samples a period from a 22,222 Hz block (time constant D3h): 1,010 Hz.
TIME_CONSTANT equ 0D3h
SINE_PERIOD equ 22
%include "dacsine.inc"

; 128 + 127 sin(2 pi i / 22), rounded.
sine:   db 128, 164, 197, 224, 244, 254, 254, 244, 224, 197, 164
        db 128, 92, 59, 32, 12, 2, 2, 12, 32, 59, 92
MZ_END 512, 3000h
