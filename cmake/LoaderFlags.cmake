# Compile flags shared by every loader translation unit, host or firmware.
# Loader code never sees a host header: the only headers are our own libc
# (src/support/include/libc) and the compiler's freestanding ones.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
	OUTPUT_VARIABLE QUELT_COMPILER_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

set(QUELT_LOADER_INCLUDES
	${QUELT_SOURCE_DIR}/src/support/include/libc
	${QUELT_SOURCE_DIR}/src/support/include
	${QUELT_SOURCE_DIR}/src/system/boot/include
	${QUELT_SOURCE_DIR}/src/system/boot/loader
	${QUELT_SOURCE_DIR}/src/package_reader
)

# Include paths for host code (tests, tools) that use loader interface
# headers; they must not include the loader's libc directory.
set(QUELT_INTERFACE_INCLUDES
	${QUELT_SOURCE_DIR}/src/support/include
	${QUELT_SOURCE_DIR}/src/system/boot/include
	${QUELT_SOURCE_DIR}/src/system/boot/loader
	${QUELT_SOURCE_DIR}/src/system/boot/platform/host
	${QUELT_SOURCE_DIR}/src/system/boot/platform/common
	${QUELT_SOURCE_DIR}/src/package_reader
)

set(QUELT_LOADER_COMMON_FLAGS
	-nostdinc -isystem ${QUELT_COMPILER_INCLUDE}
	-ffreestanding -fno-builtin -fno-stack-protector -fno-strict-aliasing
	-Wall -Wextra -Wshadow -Werror -Wno-multichar -Wno-main
	$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fcheck-new>
)

set(QUELT_EFI_FLAGS
	-fPIE -mno-red-zone -fvisibility=hidden -fno-asynchronous-unwind-tables
	-O2 -g0
	-DQUELT_EFI=1
)

set(QUELT_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
	-fno-sanitize-recover=undefined)

# Host code (tests, tools, host platform bridge).
set(QUELT_HOST_FLAGS -Wall -Wextra -Wshadow -Werror)
set(QUELT_HOST_LINK_FLAGS)
if(QUELT_SANITIZE)
	# The loader has no RTTI, so host code cannot check its vtables.
	list(APPEND QUELT_HOST_FLAGS ${QUELT_SANITIZER_FLAGS} -fno-sanitize=vptr)
	list(APPEND QUELT_HOST_LINK_FLAGS ${QUELT_SANITIZER_FLAGS})
endif()
