/*
 * Keeps a set of path strings in a singly linked list that owns its elements. Add puts a new
 * element at the head, and lookups walk the list comparing whole strings, so blocking a directory
 * does not by itself match paths below it. Each element holds its text in a growing heap buffer,
 * which SetTo replaces and Append extends by one component.
 */
#include <boot/volume/PathBlocklist.h>

#include <new>
#include <stdlib.h>
#include <string.h>


BlockedPath::BlockedPath()
	:
	fNext(nullptr),
	fPath(nullptr),
	fLength(0),
	fCapacity(0)
{
}


BlockedPath::~BlockedPath()
{
	free(fPath);
}


// Drops one slash at most: "a/b/" gives 3, "a//" gives 2 and "/" gives 0.
static size_t
length_without_trailing_slash(const char* text)
{
	size_t length = strlen(text);
	if (length > 0 && text[length - 1] == '/')
		length--;
	return length;
}


bool
BlockedPath::SetTo(const char* path)
{
	size_t length = length_without_trailing_slash(path);
	if (!_Resize(length, false))
		return false;
	if (length > 0)
		memcpy(fPath, path, length);
	return true;
}


bool
BlockedPath::Append(const char* component)
{
	size_t componentLength = length_without_trailing_slash(component);
	if (componentLength == 0)
		return true;

	// Saved first because _Resize overwrites fLength. Appending "c/" to "a/b" needs 3 + 1 + 1 = 5
	// characters.
	size_t oldLength = fLength;
	size_t length = oldLength == 0
		? componentLength : oldLength + 1 + componentLength;
	if (!_Resize(length, true))
		return false;
	char* end = fPath + oldLength;
	if (oldLength != 0)
		*end++ = '/';
	memcpy(end, component, componentLength);
	return true;
}


bool
BlockedPath::_Resize(size_t length, bool keepData)
{
	if (length == 0) {
		free(fPath);
		fPath = nullptr;
		fLength = fCapacity = 0;
		return true;
	}

	// Strictly greater, to leave room for the terminator: a capacity of 32 holds at most 31
	// characters. For 32 the buffer grows to 64.
	if (fCapacity > length) {
		fPath[length] = '\0';
		fLength = length;
		return true;
	}

	size_t capacity = max_c(max_c(fCapacity * 2, (size_t)32), length + 1);
	char* path;
	// On failure both branches leave the old buffer and length untouched.
	if (fLength != 0 && keepData) {
		path = (char*)realloc(fPath, capacity);
		if (path == nullptr)
			return false;
	} else {
		path = (char*)malloc(capacity);
		if (path == nullptr)
			return false;
		free(fPath);
	}
	fPath = path;
	fPath[length] = '\0';
	fLength = length;
	fCapacity = capacity;
	return true;
}


PathBlocklist::PathBlocklist()
	:
	fHead(nullptr)
{
}


PathBlocklist::~PathBlocklist()
{
	MakeEmpty();
}


bool
PathBlocklist::Add(const char* path)
{
	if (_FindPath(path) != nullptr)
		return true;

	BlockedPath* blockedPath = new(std::nothrow) BlockedPath;
	if (blockedPath == nullptr || !blockedPath->SetTo(path)) {
		delete blockedPath;
		return false;
	}
	blockedPath->fNext = fHead;
	fHead = blockedPath;
	return true;
}


void
PathBlocklist::Remove(const char* path)
{
	// Points at whichever pointer leads to the current element, so unlinking the head needs no
	// special case.
	BlockedPath** link = &fHead;
	for (BlockedPath* element = fHead; element != nullptr;
			element = element->fNext) {
		if (strcmp(element->Path(), path) == 0) {
			*link = element->fNext;
			delete element;
			return;
		}
		link = &element->fNext;
	}
}


bool
PathBlocklist::Contains(const char* path) const
{
	return _FindPath(path) != nullptr;
}


void
PathBlocklist::MakeEmpty()
{
	while (BlockedPath* element = fHead) {
		fHead = element->fNext;
		delete element;
	}
}


BlockedPath*
PathBlocklist::_FindPath(const char* path) const
{
	for (BlockedPath* element = fHead; element != nullptr;
			element = element->fNext) {
		if (strcmp(element->Path(), path) == 0)
			return element;
	}
	return nullptr;
}
