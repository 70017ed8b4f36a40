# Run by CPack after the install rules have filled the package's folders and before they are packed:
# strips the .comment section (the compiler's and C library's version strings) from every program
# and library, as Debian's own packaging does.
find_program(OBJCOPY NAMES objcopy REQUIRED)
file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS candidates)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND "${OBJCOPY}" --remove-section=.comment "${file}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "objcopy could not strip .comment from ${file}")
        endif()
    endif()
endforeach()
