; A 16-bit Windows program (NE) with no imports, as small as the format allows: it writes the
; folder it runs in (drive, colon and path, as DOS gives them) into RAN16.TXT in that folder,
; through the DOS services that Windows, and Wine, give 16-bit programs (INT 21h), and ends with
; exit code 0.
;
; nasm -f bin -o PROG.EXE ne16.asm

        bits 16
        org 0

ALIGN_SHIFT equ 4                       ; segments start at multiples of 16 bytes

; The MZ header: only what a loader reads, and e_lfanew, where the NE header is.
mz:     db "MZ"
        dw 0x40                         ; bytes in the last page
        dw 1                            ; pages
        dw 0                            ; relocations
        dw 4                            ; header paragraphs
        dw 0, 0xFFFF                    ; extra paragraphs, min and max
        dw 0, 0xB8                      ; SS, SP
        dw 0                            ; checksum
        dw 0, 0                         ; IP, CS
        dw 0x40                         ; relocation table
        dw 0                            ; overlay
        times 0x3C - ($ - mz) db 0
        dd ne - mz                      ; e_lfanew

ne:     db "NE"
        db 5, 10                        ; linker version
        dw entries - ne                 ; entry table
        dw entries_end - entries
        dd 0                            ; CRC
        dw 0x0302                       ; multiple data (a task), uses the Windows API
        dw 2                            ; automatic data segment
        dw 0x400                        ; local heap
        dw 0x1000                       ; stack
        dw start - code, 1              ; CS:IP: segment 1
        dw 0, 2                         ; SS:SP: the automatic data segment, SP from the sizes
        dw 2                            ; segments
        dw 0                            ; module references
        dw nonresident_end - nonresident
        dw segments - ne
        dw resident - ne                ; resources: none (the table is where the names are)
        dw resident - ne
        dw modrefs - ne
        dw imported - ne
        dd nonresident - mz             ; from the start of the file
        dw 0                            ; movable entry points
        dw ALIGN_SHIFT
        dw 0                            ; resource segments
        db 2                            ; Windows
        db 0x08                         ; gangload area
        dw 0, 0                         ; gangload offset and size
        dw 0                            ; minimum code swap
        dw 0x030A                       ; Windows 3.10

segments:
        dw (code - mz) >> ALIGN_SHIFT, code_end - code, 0x0040, code_end - code ; code, preload
        dw (data - mz) >> ALIGN_SHIFT, data_end - data, 0x0041, data_end - data ; data, preload

resident:
        db 4, "NE16"
        dw 0
        db 0
modrefs:
imported:
        db 0
entries:
        db 0
entries_end:
nonresident:
        db 18, "TZV11 16-bit probe"
        dw 0
        db 0
nonresident_end:

        align 1 << ALIGN_SHIFT, db 0
code:
start:  push ss                         ; the automatic data segment
        pop ds
        mov ah, 0x19                    ; current drive: 0 is A:
        int 0x21
        add al, 'A'
        mov [path - data], al
        mov ah, 0x47                    ; current folder of the drive, without the drive
        xor dl, dl
        mov si, path - data + 3
        int 0x21
        jc fail
        mov si, path - data             ; its length
.len:   lodsb
        or al, al
        jnz .len
        mov cx, si
        sub cx, path - data + 1
        push cx
        mov ah, 0x3C                    ; create RAN16.TXT in the current folder
        xor cx, cx
        mov dx, name - data
        int 0x21
        pop cx
        jc fail
        mov bx, ax
        mov ah, 0x40                    ; write the folder
        mov dx, path - data
        int 0x21
        jc fail
        mov ah, 0x3E                    ; close
        int 0x21
        mov ax, 0x4C00                  ; end with 0
        int 0x21
fail:   mov ax, 0x4C01
        int 0x21
code_end:

        align 1 << ALIGN_SHIFT, db 0
data:
        times 16 db 0                   ; the instance data Windows keeps at the segment's start
name:   db "RAN16.TXT", 0
path:   db "?:\"
        times 68 db 0
data_end:
