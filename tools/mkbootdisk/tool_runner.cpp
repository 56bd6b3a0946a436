/*
 * Finds helper programs and runs them, reducing a failure to one line of text. run_tool forks; the
 * child rewires its streams and executes the tool in run_child, while the parent gathers what the
 * tool prints through a pipe and then collects its exit status. The output serves the error
 * message and is dropped on success. argv[0] has to be a usable path, such as find_tool returns,
 * because run_child does no PATH search.
 */
#include "tool_runner.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mkbootdisk {

static bool
is_executable(const std::string& path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
		&& access(path.c_str(), X_OK) == 0;
}

std::string
find_tool(const std::string& name)
{
	// PATH comes first, so its entries win over the appended system directories. With PATH unset
	// the list starts with ':', and the loop skips the empty entry this gives.
	const char* path = getenv("PATH");
	std::string directories = std::string(path != nullptr ? path : "")
		+ ":/usr/local/sbin:/usr/sbin:/sbin";
	size_t start = 0;
	while (start <= directories.size()) {
		size_t end = directories.find(':', start);
		if (end == std::string::npos)
			end = directories.size();
		std::string directory = directories.substr(start, end - start);
		if (!directory.empty() && is_executable(directory + "/" + name))
			return directory + "/" + name;
		start = end + 1;
	}
	return std::string();
}

std::string
own_directory()
{
	char path[PATH_MAX];
	// readlink adds no terminating NUL, so one byte is kept free for it.
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return ".";
	path[length] = '\0';
	char* slash = strrchr(path, '/');
	if (slash == nullptr)
		return ".";
	*slash = '\0';
	return path;
}

static std::string
first_line(const std::string& output)
{
	size_t start = 0;
	while (start < output.size()) {
		size_t end = output.find('\n', start);
		if (end == std::string::npos)
			end = output.size();
		std::string line = output.substr(start, end - start);
		if (line.find_first_not_of(" \t\r") != std::string::npos)
			return line;
		start = end + 1;
	}
	return std::string();
}

static void
run_child(const std::vector<std::string>& argv, int outputFd)
{
	int input = open("/dev/null", O_RDONLY);
	if (input >= 0)
		dup2(input, STDIN_FILENO);
	dup2(outputFd, STDOUT_FILENO);
	dup2(outputFd, STDERR_FILENO);
	// The images are plain files: no geometry checks, no user settings.
	setenv("MTOOLS_SKIP_CHECK", "1", 1);
	setenv("MTOOLSRC", "/dev/null", 1);
	setenv("LC_ALL", "C", 1);
	std::vector<char*> arguments;
	for (const std::string& argument : argv)
		arguments.push_back(const_cast<char*>(argument.c_str()));
	arguments.push_back(nullptr);
	execv(arguments[0], arguments.data());
	// Reached only when execv fails. The message goes into the pipe, so run_tool reports it like a
	// line printed by the tool.
	dprintf(STDERR_FILENO, "cannot run %s: %s\n", arguments[0],
		strerror(errno));
	_exit(127);
}

bool
run_tool(const std::vector<std::string>& argv, std::string& error)
{
	int pipeFds[2];
	if (pipe(pipeFds) != 0) {
		error = std::string("pipe: ") + strerror(errno);
		return false;
	}
	pid_t child = fork();
	if (child < 0) {
		error = std::string("fork: ") + strerror(errno);
		close(pipeFds[0]);
		close(pipeFds[1]);
		return false;
	}
	if (child == 0) {
		close(pipeFds[0]);
		run_child(argv, pipeFds[1]);
	}
	// The parent's copy of the write end must be closed, or read would never see end of file and
	// the loop below would hang.
	close(pipeFds[1]);

	// Reading to the end comes before waitpid: a tool that fills the pipe would block forever if
	// the parent were already waiting for it to exit.
	std::string output;
	char buffer[4096];
	while (true) {
		ssize_t bytes = read(pipeFds[0], buffer, sizeof(buffer));
		if (bytes < 0 && errno == EINTR)
			continue;
		if (bytes <= 0)
			break;
		output.append(buffer, bytes);
	}
	close(pipeFds[0]);

	int status;
	while (waitpid(child, &status, 0) < 0) {
		if (errno != EINTR) {
			error = std::string("waitpid: ") + strerror(errno);
			return false;
		}
	}
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
		return true;

	// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole of argv[0] is the
	// name.
	std::string name = argv[0].substr(argv[0].rfind('/') + 1);
	// The tool's name is put in front unless the line already starts with it, as in "mcopy: ...".
	std::string line = first_line(output);
	if (WIFSIGNALED(status))
		error = name + " was killed by signal " + std::to_string(
			WTERMSIG(status));
	else if (line.empty())
		error = name + " failed with status " + std::to_string(
			WEXITSTATUS(status));
	else if (line.compare(0, name.size() + 1, name + ":") == 0)
		error = line;
	else
		error = name + ": " + line;
	return false;
}

}	// namespace mkbootdisk
