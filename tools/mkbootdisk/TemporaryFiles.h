// The files mkbootdisk makes while it works: removed when
// it fails or is interrupted, so that nothing is left behind.
#ifndef MKBOOTDISK_TEMPORARY_FILES_H
#define MKBOOTDISK_TEMPORARY_FILES_H

#include <string>

namespace mkbootdisk {

class TemporaryFiles {
public:
	static const int kMaxEntries = 8;

								TemporaryFiles();
								~TemporaryFiles();

	// Removes every entry on SIGINT, SIGTERM and SIGHUP too.
			void				InstallSignalHandlers();

	// mkstemp() of `pattern` (ending in XXXXXX); empty on error.
			std::string			CreateFile(const std::string& pattern,
									int& fd);

	// The entry stays (it became the result).
			void				Keep(const std::string& path);
	// Removes every entry still registered.
			void				RemoveAll();

private:
			bool				Add(const char* path);
	static	void				_HandleSignal(int signal);
	static	void				_Remove(int index);

	struct Entry {
		char	path[4096];
		bool	used;
	};

	static	Entry				sEntries[kMaxEntries];
};

}	// namespace mkbootdisk

#endif
