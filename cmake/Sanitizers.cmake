# VARDO_SANITIZER: "", "address" (with undefined behaviour) or "thread".
set(VARDO_SANITIZER "" CACHE STRING "Sanitizer build: address or thread")

if(VARDO_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(VARDO_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VARDO_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown VARDO_SANITIZER '${VARDO_SANITIZER}'")
endif()
