# Boots the image under U-Boot in QEMU, types key files at the prompt and checks what it
# printed (tests/qemu/smoke.sh). Each test is one boot of a few seconds; they run in parallel.
# tools/run-qemu starts the image with no load options, so the start-up countdown shows:
# a case that types keys answers it with ESC and types at the first prompt.
set(QEMU_DIR ${CMAKE_SOURCE_DIR}/tests/qemu)
set(QEMU_IMAGE_x64 ${SHELL_EFI_X64})
set(QEMU_IMAGE_ia32 ${CMAKE_SOURCE_DIR}/build/efi-ia32/Shell.efi)

# The host build makes only the x64 image; bring the IA32 one up to date before its boots.
add_test(NAME qemu.build.ia32
  COMMAND sh -c "{ [ -f build/efi-ia32/build.ninja ] || '${CMAKE_COMMAND}' --preset efi-ia32 >/dev/null; } && '${CMAKE_COMMAND}' --build --preset efi-ia32"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(qemu.build.ia32 PROPERTIES FIXTURES_SETUP qemu_ia32_image TIMEOUT 300)

# qemu_case(NAME FOLDER KEYS [DISABLED] ARGS...): qemu.NAME.x64 and qemu.NAME.ia32 boot on
# FOLDER, type KEYS (Enter as CR; "" types nothing and lets the countdown run out) and pass
# ARGS (expected lines, -e REGEX, -v REGEX, -f FILE) to smoke.sh. A file NAME.times sets
# the folder's file times, NAME.sizes makes files of the folder that large (zeros). In
# KEYS, @ARCH@ stands for x64 or ia32 (the image's name on the disk, bootx64.efi or
# bootia32.efi).
function(qemu_case name folder keys)
  set(args ${ARGN})
  set(disabled FALSE)
  if(args AND "${ARGV3}" STREQUAL "DISABLED")
    list(REMOVE_AT args 0)
    set(disabled TRUE)
  endif()
  set(env "SMOKE_FOLDER=${folder};SMOKE_SECONDS=40")
  if(keys)
    list(APPEND env "RUN_QEMU_INPUT_LF_AS_CR=1" "RUN_QEMU_SKIP_COUNTDOWN=1" "RUN_QEMU_INPUT_AFTER=Shell> ")
    file(READ ${keys} typed)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${keys})
  endif()
  # NAME.break: a CTRL-C in the keys waits for this text (the first line).
  if(EXISTS ${QEMU_DIR}/${name}.break)
    file(STRINGS ${QEMU_DIR}/${name}.break break_after LIMIT_COUNT 1)
    list(APPEND env "RUN_QEMU_BREAK_AFTER=${break_after}")
  endif()
  foreach(extra times sizes)
    if(EXISTS ${QEMU_DIR}/${name}.${extra})
      string(TOUPPER ${extra} upper)
      list(APPEND env "SMOKE_${upper}=${QEMU_DIR}/${name}.${extra}")
    endif()
  endforeach()
  foreach(arch x64 ia32)
    set(test qemu.${name}.${arch})
    set(arch_env ${env})
    if(keys)
      set(arch_keys ${keys})
      if(typed MATCHES "@ARCH@")
        string(REPLACE "@ARCH@" ${arch} arch_typed "${typed}")
        set(arch_keys ${CMAKE_CURRENT_BINARY_DIR}/qemu/${name}.${arch}.keys)
        file(GENERATE OUTPUT ${arch_keys} CONTENT "${arch_typed}")
      endif()
      list(APPEND arch_env "RUN_QEMU_INPUT=${arch_keys}")
    endif()
    add_test(NAME ${test} COMMAND ${QEMU_DIR}/smoke.sh ${arch} ${args})
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "SHELL_EFI=${QEMU_IMAGE_${arch}};${arch_env}"
      SKIP_RETURN_CODE 77 TIMEOUT 90 DISABLED ${disabled})
    if(arch STREQUAL "ia32")
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED qemu_ia32_image)
    endif()
  endforeach()
endfunction()

# The banner, then a typed echo and exit.
qemu_case(smoke ${QEMU_DIR}/files ${QEMU_DIR}/smoke.keys
  "UEFI Interactive Shell v2.0. UEFI v2.100 (Das U-Boot, 0x20230100). Revision 1.02" "smoke-ok")

# echo, ver and help.
qemu_case(level3 ${QEMU_DIR}/files ${QEMU_DIR}/level3.keys -f ${QEMU_DIR}/level3.expected)

# Read-only files and mappings: map, ls, type, date; setting the date, which U-Boot refuses.
qemu_case(files ${QEMU_DIR}/files ${QEMU_DIR}/files.keys -f ${QEMU_DIR}/files.expected)

# Level-1 script flow: if, for, goto, shift, exit /b, stall, run as a typed script name.
qemu_case(l1_flow ${QEMU_DIR}/l1_flow ${QEMU_DIR}/l1_flow.keys -f ${QEMU_DIR}/l1_flow.expected)

# Standard-format records of map, ls and date, with map -c and -t hd.
qemu_case(l2_sfo ${QEMU_DIR}/files ${QEMU_DIR}/l2_sfo.keys -f ${QEMU_DIR}/l2_sfo.expected)

# eficompress writes its image through U-Boot's FAT; U-Boot has no decompress
# protocol, so efidecompress reports it and fails.
qemu_case(d1_compress ${QEMU_DIR}/files ${QEMU_DIR}/d1_compress.keys -f ${QEMU_DIR}/d1_compress.expected)

# U-Boot's FAT reports success for attribute and time changes and keeps the old ones:
# attrib and touch read them back and fail, and the file stays writable.
qemu_case(l2_attrib ${QEMU_DIR}/files ${QEMU_DIR}/l2_attrib.keys -f ${QEMU_DIR}/l2_attrib.expected)

# The driver-model commands over what U-Boot's firmware has: devices, devtree and a
# recursive connect of every handle, and a refused handle number.
qemu_case(driver1 ${QEMU_DIR}/files ${QEMU_DIR}/driver1.keys -f ${QEMU_DIR}/driver1.expected)

# The line editor on U-Boot's serial console, a VT100 terminal that wraps only at the
# character after the last column: a line that wraps on the bottom row, then Home and a
# typed character. Checked on the final screen, where a wrong row shows.
qemu_case(editor_wrap ${QEMU_DIR}/files ${QEMU_DIR}/editor_wrap.keys --screen -f ${QEMU_DIR}/editor_wrap.expected)

# Started as a boot manager entry without optional data would start it: the countdown, then
# startup.nsh, with no error before them. ls shows the files' own times as the firmware
# returns them: U-Boot doubles the month of existing FAT entries (June shows as 12,
# December as 24); the shell prints what it gets.
qemu_case(startup ${QEMU_DIR}/startup "" -f ${QEMU_DIR}/startup.expected)

# tools/run --qemu on a real terminal (tmux): typed keys reach the shell, exit ends the run.
foreach(arch x64 ia32)
  add_test(NAME qemu.terminal.${arch}
    COMMAND ${QEMU_DIR}/terminal.sh ${arch} ${QEMU_IMAGE_${arch}} ${QEMU_DIR}/files)
  set_tests_properties(qemu.terminal.${arch} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()
set_tests_properties(qemu.terminal.ia32 PROPERTIES FIXTURES_REQUIRED qemu_ia32_image)

# vol's figures on both widths: IA32 U-Boot lays the volume record out packed.
# 39845888 bytes is the FAT partition tools/mkdisk makes (77824 sectors, as minfo says).
qemu_case(vol ${QEMU_DIR}/files ${QEMU_DIR}/vol.keys
  "39845888 bytes total disk space" "512 bytes in each allocation unit")

# bcfg over U-Boot's variables: none at first; an added boot option shows U-Boot's
# device path of the image and goes again.
qemu_case(bcfg ${QEMU_DIR}/files ${QEMU_DIR}/bcfg.keys -f ${QEMU_DIR}/bcfg.expected)

# A nested shell under U-Boot: the image started from the shell reads the console with
# its own line editor; its exit ends only it, and the outer shell goes on with the
# nested shell's status (exit 7) in Lasterror, as after any image a line starts.
qemu_case(nested ${QEMU_DIR}/files ${QEMU_DIR}/nested.keys -f ${QEMU_DIR}/nested.expected)

# CTRL-C (byte 0x03 on the serial line, 'c' with the control key to the image) ends a
# long cp of a 256 MiB file (made by smoke.sh, see break_copy.sizes) part-way: the
# status is SHELL_ABORTED and the source is whole.
qemu_case(break_copy ${QEMU_DIR}/files ${QEMU_DIR}/break_copy.keys -f ${QEMU_DIR}/break_copy.expected)

# The text editor over U-Boot's serial console: open a new file, type, CTRL-S (byte 0x13,
# which the shell's pause must leave to the editor) and Enter save it, CTRL-Q quits; the
# file is UCS-2 with its mark (12 bytes for "hello").
qemu_case(edit ${QEMU_DIR}/files ${QEMU_DIR}/edit.keys -f ${QEMU_DIR}/edit.expected)

# setvar, dmpstore and dblk over U-Boot's variables and disk: a variable set in
# hex keeps its attributes when set again, is shown, deleted; block 0 of the disk.
qemu_case(d1_vars ${QEMU_DIR}/files ${QEMU_DIR}/d1_vars.keys -f ${QEMU_DIR}/d1_vars.expected)

# The debug group on U-Boot: mode's one mode and a refused size, memmap of the
# firmware's own map, and dmem's default dump of its system table (which lies in
# the runtime data the map lists) with its ACPI 2.0 and SMBIOS tables.
qemu_case(debug1 ${QEMU_DIR}/files ${QEMU_DIR}/debug1.keys -f ${QEMU_DIR}/debug1.expected)

# The hex editor on U-Boot's disk (BLK0 there is the whole disk): block 100 (0x64, between
# the GPT and the partition) edited, saved after the question (CTRL-S, y) and quit; opened
# again it shows the two typed bytes.
qemu_case(hexedit ${QEMU_DIR}/files ${QEMU_DIR}/hexedit.keys -f ${QEMU_DIR}/hexedit.expected)

# ping and ifconfig on a firmware without the CPU architecture protocol, config routing
# or an IP stack: each names the protocol it needs and ends with SHELL_NOT_FOUND;
# arguments are still checked first.
qemu_case(network1 ${QEMU_DIR}/files ${QEMU_DIR}/network1.keys -f ${QEMU_DIR}/network1.expected)

# smbiosview over U-Boot's own SMBIOS table (its 2.x entry point): the statistics
# listing and the system information structure decoded, with status 0.
qemu_case(smbios ${QEMU_DIR}/files ${QEMU_DIR}/smbios.keys -f ${QEMU_DIR}/smbios.expected)
