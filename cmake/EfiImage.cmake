# The firmware image build/efi/BOOTX64.EFI.
#
# The loader and the firmware platform are linked as a static PIE with the
# linker script of the firmware platform; objcopy turns the ELF file into a
# PE32+ EFI application. The image applies its own ELF relocations at entry.
#
# zlib and zstd come from their pinned Debian source packages, fetched into
# the build tree on the first build, and are compiled with the loader's
# flags: the system's static libraries use the red zone and the stack
# protector, which break under firmware interrupts.
set(QUELT_EFI_DIR ${CMAKE_BINARY_DIR}/efi)
set(QUELT_EFI_IMAGE ${QUELT_EFI_DIR}/BOOTX64.EFI)
set(_efi_platform ${QUELT_SOURCE_DIR}/src/system/boot/platform/efi)
set(_efi_linker_script ${_efi_platform}/x86_64/image.ld)

set(_third_party ${CMAKE_BINARY_DIR}/third_party)
# Another build tree's download directory may be named here to avoid
# fetching again.
set(QUELT_COMPRESSION_DOWNLOADS ${_third_party}/downloads CACHE PATH
	"Where the verified zlib and zstd source tarballs are kept")
set(_fetch_script ${QUELT_SOURCE_DIR}/scripts/fetch-compression-sources.sh)
set(_zlib ${_third_party}/zlib-1.2.13.dfsg)
set(_zstd ${_third_party}/zstd-1.5.4/lib)

# Only what inflate, uncompress and ZSTD_decompress need.
set(_zlib_sources)
foreach(name adler32 crc32 inffast inflate inftrees uncompr zutil)
	list(APPEND _zlib_sources ${_zlib}/${name}.c)
endforeach()
set(_zstd_sources)
foreach(name common/debug common/entropy_common common/error_private
		common/fse_decompress common/xxhash common/zstd_common
		decompress/huf_decompress decompress/zstd_ddict
		decompress/zstd_decompress decompress/zstd_decompress_block)
	list(APPEND _zstd_sources ${_zstd}/${name}.c)
endforeach()

add_custom_command(
	OUTPUT ${_third_party}/sources.stamp ${_zlib_sources} ${_zstd_sources}
	COMMAND ${_fetch_script} ${QUELT_COMPRESSION_DOWNLOADS} ${_third_party}
	DEPENDS ${_fetch_script}
	COMMENT "Fetching and unpacking the zlib and zstd sources")

add_library(quelt_efi_compression STATIC ${_zlib_sources} ${_zstd_sources})
target_include_directories(quelt_efi_compression PRIVATE
	${QUELT_SOURCE_DIR}/src/support/include/libc
	${QUELT_SOURCE_DIR}/src/support/include
	${_zlib} ${_zstd} ${_zstd}/common)
target_compile_options(quelt_efi_compression PRIVATE
	${QUELT_LOADER_COMMON_FLAGS} ${QUELT_EFI_FLAGS} -w)
target_compile_definitions(quelt_efi_compression PRIVATE
	ZSTD_DISABLE_ASM DYNAMIC_BMI2=0 ZSTD_TRACE=0 ZSTD_LEGACY_SUPPORT=0
	ZSTD_HEAPMODE=1)

add_executable(quelt_efi_loader ${QUELT_LOADER_SOURCES} ${QUELT_EFI_SOURCES})
set_target_properties(quelt_efi_loader PROPERTIES
	OUTPUT_NAME BOOTX64 SUFFIX .elf
	RUNTIME_OUTPUT_DIRECTORY ${QUELT_EFI_DIR}
	LINK_DEPENDS ${_efi_linker_script})
target_include_directories(quelt_efi_loader PRIVATE
	${QUELT_LOADER_INCLUDES}
	${_efi_platform}
	${QUELT_SOURCE_DIR}/src/system/boot/platform/common
	${QUELT_SOURCE_DIR}/src/system/boot/platform
	${_zlib} ${_zstd})
target_compile_options(quelt_efi_loader PRIVATE
	${QUELT_LOADER_COMMON_FLAGS} ${QUELT_EFI_FLAGS})
target_link_options(quelt_efi_loader PRIVATE
	-nostdlib -static-pie -Wl,--no-dynamic-linker -Wl,-z,norelro
	-Wl,--build-id=none -Wl,-z,noexecstack -Wl,-T,${_efi_linker_script})
target_link_libraries(quelt_efi_loader PRIVATE quelt_efi_compression)
# The zlib and zstd headers must exist before loader code includes them.
add_dependencies(quelt_efi_loader quelt_efi_compression)

# The image is stripped; BOOTX64.elf beside it keeps the symbols for
# debugging (addresses in it are offsets from the load address).
add_custom_command(OUTPUT ${QUELT_EFI_IMAGE}
	COMMAND ${CMAKE_OBJCOPY}
		-j .text -j .reloc -j .data -j .dynamic -j .rela -j .dynsym -j .dynstr
		-j .bss --strip-all --subsystem=efi-app -O pei-x86-64
		$<TARGET_FILE:quelt_efi_loader> ${QUELT_EFI_IMAGE}
	DEPENDS quelt_efi_loader
	COMMENT "Converting the loader to the EFI image ${QUELT_EFI_IMAGE}")
add_custom_target(efi_image ALL DEPENDS ${QUELT_EFI_IMAGE})
