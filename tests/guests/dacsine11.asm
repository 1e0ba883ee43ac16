; A full-scale sine of 11 samples a period from an 11,111 Hz block (time constant A6h): 1,010 Hz.
TIME_CONSTANT equ 0A6h
SINE_PERIOD equ 11
%include "dacsine.inc"

; 128 + 127 sin(2 pi i / 11), rounded.
sine:   db 128, 197, 244, 254, 224, 164, 92, 32, 2, 12, 59
MZ_END 512, 3000h
