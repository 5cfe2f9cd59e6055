#!/usr/bin/env bash
# The .COM's code, disassembled as 16-bit x86, holds no x87 instruction: the DOS program
# needs no FPU, and an interrupt handler must never touch one.
# Usage: check_no_x87.sh OBJDUMP NM PROGRAM.COM PROGRAM.ELF
set -euo pipefail
objdump=$1 nm=$2 com=$3 elf=$4
end=$("$nm" "$elf" | awk '$3 == "__text_end" { print $1 }')
[ -n "$end" ] || { echo "no __text_end in $elf"; exit 1; }
listing=$("$objdump" -D -b binary -m i8086 --adjust-vma=0x100 --start-address=0x100 --stop-address=0x"$end" "$com")
mnemonics=$(printf '%s\n' "$listing" | awk -F'\t' 'NF >= 3 { split($3, w, " "); print w[1] }')
# The listing must be code at all: the start-up's INT 21h and the entries' IRET are in it.
for needed in int iret; do
  printf '%s\n' "$mnemonics" | grep -qx "$needed" || { echo "no $needed in the disassembly: not the program's code?"; exit 1; }
done
if printf '%s\n' "$listing" | awk -F'\t' 'NF >= 3 { split($3, w, " "); if (w[1] ~ /^(f[a-z0-9]+|wait)$/) { print; found = 1 } } END { exit !found }'; then
  echo "x87 instructions in $com"
  exit 1
fi
echo "$(printf '%s\n' "$mnemonics" | wc -l) instructions, none of them x87"
