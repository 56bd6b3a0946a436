/*
 * Hands the arguments after the program name to bootfs_main() and returns its status.
 */
#include "bootfs.h"


int
main(int argc, char** argv)
{
	std::vector<std::string> arguments(argv + 1, argv + argc);
	int status = bootfs_main(arguments, stdout, stderr);
	fflush(stdout);
	return status;
}
