// The system paths the user disabled in the boot menu, most recent first.
#ifndef BOOT_PATH_BLOCKLIST_H
#define BOOT_PATH_BLOCKLIST_H

#include <SupportDefs.h>

// Keeps blocked paths in a singly linked list whose links sit in the entries themselves, walked
// from Head() with GetNext(). An entry tracks length and capacity separately.
class BlockedPath {
public:
	BlockedPath();
	~BlockedPath();

	bool SetTo(const char* path);
	bool Append(const char* component);

	// Turns an unset buffer into an empty string, so callers need no null check.
	const char* Path() const { return fPath != nullptr ? fPath : ""; }
	size_t Length() const { return fLength; }
	size_t Capacity() const { return fCapacity; }

	BlockedPath* fNext;

private:
	bool _Resize(size_t length, bool keepData);

	char* fPath;
	size_t fLength;
	size_t fCapacity;
};

class PathBlocklist {
public:
	PathBlocklist();
	~PathBlocklist();

	bool Add(const char* path);
	void Remove(const char* path);
	bool Contains(const char* path) const;
	void MakeEmpty();

	BlockedPath* Head() const { return fHead; }
	static BlockedPath* GetNext(BlockedPath* path) { return path->fNext; }

private:
	BlockedPath* _FindPath(const char* path) const;

	BlockedPath* fHead;
};

#endif
