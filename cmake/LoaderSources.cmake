# The loader's sources, by layer. Every .cpp/.c in these directories belongs
# to its layer; adding a file needs no change here.
set(_src ${QUELT_SOURCE_DIR}/src)
file(GLOB QUELT_LOADER_SOURCES CONFIGURE_DEPENDS
	${_src}/support/*.cpp
	${_src}/system/boot/loader/*.cpp
	${_src}/system/boot/loader/*/*.cpp
	${_src}/system/boot/loader/file_systems/*/*.cpp
	${_src}/package_reader/*/*.cpp
	${_src}/package_reader/*/*/*.cpp
)
# The host platform: loader-side hooks, and the bridge to the host OS,
# which alone is compiled against host headers.
file(GLOB QUELT_HOST_PLATFORM_SOURCES CONFIGURE_DEPENDS
	${_src}/system/boot/platform/host/*.cpp)
file(GLOB QUELT_HOST_OS_SOURCES CONFIGURE_DEPENDS
	${_src}/system/boot/platform/host/os/*.cpp)
# The firmware platform.
file(GLOB QUELT_EFI_SOURCES CONFIGURE_DEPENDS
	${_src}/system/boot/platform/efi/*.cpp
	${_src}/system/boot/platform/efi/*.S
	${_src}/system/boot/platform/efi/x86_64/*.cpp
	${_src}/system/boot/platform/efi/x86_64/*.S)
# Platform code shared by the firmware and the host platform (region
# bookkeeping, the boot partition rule).
file(GLOB QUELT_PLATFORM_COMMON_SOURCES CONFIGURE_DEPENDS
	${_src}/system/boot/platform/common/*.cpp
	${_src}/system/boot/platform/common/x86_64/*.cpp)
list(APPEND QUELT_HOST_PLATFORM_SOURCES ${QUELT_PLATFORM_COMMON_SOURCES})
list(APPEND QUELT_EFI_SOURCES ${QUELT_PLATFORM_COMMON_SOURCES})
