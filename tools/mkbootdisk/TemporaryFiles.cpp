/*
 * Keeps a fixed, process-wide table of file names to delete, shared by normal code and the signal
 * handler. CreateFile() makes a file and registers it, Keep() drops an entry, and the destructor
 * or a signal unlinks what is left. The table is static because a signal handler receives no
 * object, so two instances would share their entries.
 */
#include "TemporaryFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace mkbootdisk {

TemporaryFiles::Entry TemporaryFiles::sEntries[kMaxEntries];


TemporaryFiles::TemporaryFiles()
{
}


TemporaryFiles::~TemporaryFiles()
{
	RemoveAll();
}


void
TemporaryFiles::InstallSignalHandlers()
{
	struct sigaction action;
	memset(&action, 0, sizeof(action));
	action.sa_handler = _HandleSignal;
	sigemptyset(&action.sa_mask);
	// SA_RESETHAND restores the default action on entry, so the raise() at the end of
	// _HandleSignal() ends the process by that signal instead of running the handler again.
	action.sa_flags = SA_RESETHAND;
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
	sigaction(SIGHUP, &action, nullptr);
}


std::string
TemporaryFiles::CreateFile(const std::string& pattern, int& fd)
{
	std::vector<char> path(pattern.begin(), pattern.end());
	path.push_back('\0');
	fd = mkstemp(path.data());
	if (fd < 0)
		return std::string();
	// A file that can't be registered would never be cleaned up, so it is closed and deleted at
	// once.
	if (!Add(path.data())) {
		close(fd);
		unlink(path.data());
		fd = -1;
		errno = ENAMETOOLONG;
		return std::string();
	}
	return path.data();
}


void
TemporaryFiles::Keep(const std::string& path)
{
	for (Entry& entry : sEntries) {
		if (entry.used && path == entry.path)
			entry.used = false;
	}
}


void
TemporaryFiles::RemoveAll()
{
	for (int i = 0; i < kMaxEntries; i++)
		_Remove(i);
}


bool
TemporaryFiles::Add(const char* path)
{
	if (strlen(path) >= sizeof(sEntries[0].path))
		return false;
	for (Entry& entry : sEntries) {
		if (entry.used)
			continue;
		strcpy(entry.path, path);
		entry.used = true;
		return true;
	}
	return false;
}


// Async-signal-safe: also called from the signal handler.
void
TemporaryFiles::_Remove(int index)
{
	Entry& entry = sEntries[index];
	if (!entry.used)
		return;
	entry.used = false;
	unlink(entry.path);
}


void
TemporaryFiles::_HandleSignal(int signal)
{
	for (int i = 0; i < kMaxEntries; i++)
		_Remove(i);
	raise(signal);
}

}	// namespace mkbootdisk
