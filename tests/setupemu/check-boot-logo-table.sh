#!/bin/sh
# The boot-logo table that a run installs, written out with --dump-acpi, disassembles with the
# ACPICA tools (iasl -d) without an error or a checksum complaint. After a plain boot it shows
# the fitted logo as displayed at its drawn region on the board's 1920x1080 panel; after setup
# was asked for, as not displayed.
# usage: check-boot-logo-table.sh SETUP_EMU WORK_DIR SCRIPT_DIR
set -eu
emu=$1
work=$2
scripts=$3
rm -rf "$work"
mkdir -p "$work"
run() { # name script
  "$emu" --headless --script "$scripts/$2" --trace "$work/$1.trace" --dump-acpi "$work/$1" >/dev/null
  (cd "$work/$1" && iasl -d BGRT.dat >iasl.log 2>&1) || { cat "$work/$1/iasl.log"; exit 1; }
}
expect() { # name text
  grep -q "$2" "$work/$1/BGRT.dsl" || { echo "$1: no \"$2\" in BGRT.dsl"; cat "$work/$1/BGRT.dsl"; exit 1; }
}
for name in boot setup; do
  [ "$name" = boot ] && run boot post_boot.script || run setup post_setup_hotkey.script
  if grep -qi "incorrect\|error\|warning" "$work/$name/BGRT.dsl" "$work/$name/iasl.log"; then
    echo "$name: iasl complains"
    cat "$work/$name/iasl.log" "$work/$name/BGRT.dsl"
    exit 1
  fi
  expect $name 'Signature : "BGRT"'
  expect $name 'Table Length : 00000038'
  expect $name 'Image Type : 00'
  expect $name 'Image OffsetX : 00000240'
  expect $name 'Image OffsetY : 000000DC'
done
expect boot 'Status (decoded below) : 01'
expect setup 'Status (decoded below) : 00'
echo "boot-logo table: disassembled, checksum right, displayed after a boot, not after setup"
