# The host tools for users in build/bin: a second build tree below the main
# one (build/user-tools) that compiles only the tools and the host loader,
# optimized and without sanitizers. The main tree's sanitized builds of the
# same tools stay in build/tests/bin for the tests.
#
# The inner build runs as a sub-make of the outer one and so shares its job
# slots; it is run on every build and does nothing when it is up to date.
include(ExternalProject)

ExternalProject_Add(user_tools
	SOURCE_DIR ${QUELT_SOURCE_DIR}
	BINARY_DIR ${CMAKE_BINARY_DIR}/user-tools
	PREFIX ${CMAKE_BINARY_DIR}/user-tools/external
	CMAKE_ARGS
		-DCMAKE_BUILD_TYPE=Release
		-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
		-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
		-DQUELT_TOOLS_ONLY=ON
		-DQUELT_SANITIZE=OFF
		-DQUELT_BUILD_EFI=OFF
		-DQUELT_TOOLS_OUTPUT_DIR=${CMAKE_BINARY_DIR}/bin
	INSTALL_COMMAND ""
	BUILD_ALWAYS ON
	LOG_CONFIGURE ON
	LOG_OUTPUT_ON_FAILURE ON)
