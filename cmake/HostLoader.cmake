# The loader as a host library.
#
# All loader objects plus the loader side of the host platform are combined
# into one relocatable object (ld -r). The global symbols listed in
# renamed_names.txt (those the host C or C++ runtime also defines: malloc,
# printf, open, operator new, ...) are renamed with the prefix "quelt_",
# definitions and references alike, so the loader keeps calling its own
# functions and host code calls them by the prefixed names, declared in the
# generated <quelt_names.h>. The same step checks the list against the host
# and that the loader reaches nothing of the host but the sanitizer runtime
# and the bridge functions host_os_*.
add_library(quelt_loader_host_objects OBJECT
	${QUELT_LOADER_SOURCES} ${QUELT_HOST_PLATFORM_SOURCES})
target_include_directories(quelt_loader_host_objects PRIVATE
	${QUELT_LOADER_INCLUDES}
	${QUELT_SOURCE_DIR}/src/system/boot/platform/host
	${QUELT_SOURCE_DIR}/src/system/boot/platform/common
	${QUELT_SOURCE_DIR}/src/system/boot/platform)
# The system's zlib and zstd headers, alone in a directory of their own:
# loader code sees no other host header.
set(_host_compression_include ${CMAKE_BINARY_DIR}/host_compression_include)
foreach(header zlib.h zconf.h zstd.h zstd_errors.h)
	find_file(_header_${header} ${header} REQUIRED)
	configure_file(${_header_${header}} ${_host_compression_include}/${header}
		COPYONLY)
endforeach()
target_include_directories(quelt_loader_host_objects PRIVATE
	${_host_compression_include})
target_compile_options(quelt_loader_host_objects PRIVATE
	${QUELT_LOADER_COMMON_FLAGS} -DQUELT_HOST=1 -fPIE -g
	$<$<BOOL:${QUELT_SANITIZE}>:${QUELT_SANITIZER_FLAGS}>)

set(QUELT_RENAMED_NAMES
	${QUELT_SOURCE_DIR}/src/system/boot/platform/host/renamed_names.txt)
set(_host_object ${CMAKE_BINARY_DIR}/loader_host.o)
add_custom_command(OUTPUT ${_host_object}
	COMMAND ${CMAKE_LINKER} -r -o ${CMAKE_BINARY_DIR}/loader_host_raw.o
		$<TARGET_OBJECTS:quelt_loader_host_objects>
	COMMAND ${QUELT_SOURCE_DIR}/scripts/host-rename.sh ${QUELT_RENAMED_NAMES}
		${CMAKE_BINARY_DIR}/loader_host_raw.o ${_host_object}
	DEPENDS quelt_loader_host_objects $<TARGET_OBJECTS:quelt_loader_host_objects>
		${QUELT_SOURCE_DIR}/scripts/host-rename.sh ${QUELT_RENAMED_NAMES}
	COMMAND_EXPAND_LISTS
	COMMENT "Combining the host loader object")
set_source_files_properties(${_host_object} PROPERTIES
	EXTERNAL_OBJECT TRUE GENERATED TRUE)

# <quelt_names.h>: the prototypes of the renamed symbols for host code.
set(QUELT_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated/include)
set(_names_header ${QUELT_GENERATED_INCLUDE}/quelt_names.h)
file(GLOB _libc_headers CONFIGURE_DEPENDS
	${QUELT_SOURCE_DIR}/src/support/include/libc/*.h
	${QUELT_SOURCE_DIR}/src/support/include/libc/sys/*.h)
add_custom_command(OUTPUT ${_names_header}
	COMMAND python3 ${QUELT_SOURCE_DIR}/scripts/host-names-header.py
		${QUELT_RENAMED_NAMES} ${QUELT_SOURCE_DIR}/src/support/include/libc
		${_names_header}
	DEPENDS ${QUELT_SOURCE_DIR}/scripts/host-names-header.py
		${QUELT_RENAMED_NAMES} ${_libc_headers}
	COMMENT "Generating quelt_names.h")
add_custom_target(quelt_names_header DEPENDS ${_names_header})
add_dependencies(quelt_loader_host_objects quelt_names_header)
target_include_directories(quelt_loader_host_objects PRIVATE
	${QUELT_GENERATED_INCLUDE})

find_package(ZLIB REQUIRED)
find_library(QUELT_ZSTD_LIBRARY zstd REQUIRED)

add_library(quelt_loader_host STATIC ${_host_object} ${QUELT_HOST_OS_SOURCES})
add_dependencies(quelt_loader_host quelt_names_header)
target_include_directories(quelt_loader_host PUBLIC ${QUELT_INTERFACE_INCLUDES}
	${QUELT_GENERATED_INCLUDE})
target_compile_options(quelt_loader_host PRIVATE ${QUELT_HOST_FLAGS})
target_link_libraries(quelt_loader_host PUBLIC ZLIB::ZLIB ${QUELT_ZSTD_LIBRARY}
	${QUELT_HOST_LINK_FLAGS})
target_compile_definitions(quelt_loader_host PUBLIC QUELT_HOST_SIDE=1)

# The same object with every definition weak: boot-sequence tests replace
# single steps of the boot with scripted ones.
set(_weak_object ${CMAKE_BINARY_DIR}/loader_host_weak.o)
add_custom_command(OUTPUT ${_weak_object}
	COMMAND ${QUELT_SOURCE_DIR}/scripts/host-weaken.sh ${_host_object}
		${_weak_object}
	DEPENDS ${_host_object}
	COMMENT "Making the weak host loader object")
set_source_files_properties(${_weak_object} PROPERTIES
	EXTERNAL_OBJECT TRUE GENERATED TRUE)
add_library(quelt_loader_host_weak STATIC ${_weak_object}
	${QUELT_HOST_OS_SOURCES})
# Both libraries reach the combined object; without this order a parallel
# build may combine it twice at once and archive a half-written file.
add_dependencies(quelt_loader_host_weak quelt_loader_host)
add_dependencies(quelt_loader_host_weak quelt_names_header)
target_include_directories(quelt_loader_host_weak PUBLIC
	${QUELT_INTERFACE_INCLUDES} ${QUELT_GENERATED_INCLUDE})
target_compile_options(quelt_loader_host_weak PRIVATE ${QUELT_HOST_FLAGS})
target_link_libraries(quelt_loader_host_weak PUBLIC ZLIB::ZLIB
	${QUELT_ZSTD_LIBRARY} ${QUELT_HOST_LINK_FLAGS})
target_compile_definitions(quelt_loader_host_weak PUBLIC QUELT_HOST_SIDE=1)
