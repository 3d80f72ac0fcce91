# VARDO_SANITIZER: "", "address" (with undefined behaviour), "thread", or
# "fuzzer" (address and undefined behaviour plus libFuzzer's coverage
# instrumentation; clang only, for the fuzz targets in fuzz/).
set(VARDO_SANITIZER "" CACHE STRING "Sanitizer build: address, thread or fuzzer")

# Sanitizer builds also stop at a message-thread entry point reached from
# another thread (QEL_ASSERT_MESSAGE_THREAD).
if(NOT VARDO_SANITIZER STREQUAL "")
    add_compile_definitions(QEL_THREAD_CHECKS=1)
endif()

if(VARDO_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(VARDO_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(VARDO_SANITIZER STREQUAL "fuzzer")
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VARDO_SANITIZER=fuzzer needs clang (configure with the 'fuzz' preset)")
    endif()
    # Undefined behaviour stays recoverable so that fuzz/ubsan.supp can name the
    # framework's own known cases; UBSAN_OPTIONS=halt_on_error=1 stops at any other.
    add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT VARDO_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown VARDO_SANITIZER '${VARDO_SANITIZER}'")
endif()
