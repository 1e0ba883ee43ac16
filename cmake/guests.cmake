# Guest programs: small DOS programs written in NASM, assembled at build time into MZ
# executables under ${ZUB_GUEST_DIR}. tests/guests/mz.inc builds the header.
find_program(NASM_EXECUTABLE nasm REQUIRED)
set(ZUB_GUEST_DIR ${CMAKE_BINARY_DIR}/guests)
file(MAKE_DIRECTORY ${ZUB_GUEST_DIR})
if(NOT TARGET zub_guests)
    add_custom_target(zub_guests ALL)
endif()

# Every include file of the guests folder: a change to one reassembles the guests.
file(GLOB ZUB_GUEST_INCLUDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/guests/*.inc)

# zub_add_guest(SOURCE [OUTPUT name.exe] [INCLUDE dir...])
function(zub_add_guest source)
    cmake_parse_arguments(G "" "OUTPUT" "INCLUDE" ${ARGN})
    get_filename_component(_abs ${source} ABSOLUTE)
    get_filename_component(_name ${source} NAME_WE)
    if(NOT G_OUTPUT)
        string(TOUPPER ${_name}.exe G_OUTPUT)
    endif()
    set(_out ${ZUB_GUEST_DIR}/${G_OUTPUT})
    set(_inc -I${CMAKE_SOURCE_DIR}/tests/guests/)
    foreach(_dir ${G_INCLUDE})
        list(APPEND _inc -I${_dir}/)
    endforeach()
    get_filename_component(_srcdir ${_abs} DIRECTORY)
    list(APPEND _inc -I${_srcdir}/)
    add_custom_command(OUTPUT ${_out}
        COMMAND ${NASM_EXECUTABLE} -f bin ${_inc} -o ${_out} ${_abs}
        DEPENDS ${_abs} ${ZUB_GUEST_INCLUDES}
        COMMENT "Assembling guest ${G_OUTPUT}" VERBATIM)
    string(MAKE_C_IDENTIFIER ${G_OUTPUT} _target)
    add_custom_target(guest_${_target} DEPENDS ${_out})
    add_dependencies(zub_guests guest_${_target})
endfunction()
