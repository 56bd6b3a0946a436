// An intrusive doubly linked list: the link lives inside the element, the
// list holds head and tail. Elements derive from DoublyLinkedListLinkImpl<T>.
#ifndef UTIL_DOUBLY_LINKED_LIST_H
#define UTIL_DOUBLY_LINKED_LIST_H

#include <stddef.h>

// Both pointers are null in an unlinked element, but also in the sole element of a list, so they
// cannot tell whether an element is linked.
template<typename T>
struct DoublyLinkedListLink {
	T* next = nullptr;
	T* previous = nullptr;
};

// Holds a single link, so an element can be on only one list using this link at a time.
template<typename T>
class DoublyLinkedListLinkImpl {
public:
	DoublyLinkedListLink<T>* GetDoublyLinkedListLink() { return &fLink; }
	const DoublyLinkedListLink<T>* GetDoublyLinkedListLink() const
		{ return &fLink; }

private:
	DoublyLinkedListLink<T> fLink;
};

template<typename T>
class DoublyLinkedList {
public:
	// The successor is fetched before an element is handed out, so the current element may be
	// removed during the walk. Removing the upcoming one by other means leaves fNext on an
	// unlinked element.
	class Iterator {
	public:
		explicit Iterator(DoublyLinkedList* list)
			: fList(list), fCurrent(nullptr), fNext(list->Head()) {}

		bool HasNext() const { return fNext != nullptr; }
		T* Next()
		{
			fCurrent = fNext;
			if (fNext != nullptr)
				fNext = fList->GetNext(fNext);
			return fCurrent;
		}
		// Removes the element last returned by Next().
		T* Remove()
		{
			// Clearing fCurrent makes a second call without a Next() in between return null
			// instead of unlinking the element twice.
			T* element = fCurrent;
			if (fCurrent != nullptr) {
				fList->Remove(fCurrent);
				fCurrent = nullptr;
			}
			return element;
		}

	private:
		DoublyLinkedList* fList;
		T* fCurrent;
		T* fNext;
	};

	DoublyLinkedList() : fHead(nullptr), fTail(nullptr) {}

	bool IsEmpty() const { return fHead == nullptr; }
	T* Head() const { return fHead; }
	T* Tail() const { return fTail; }
	T* First() const { return fHead; }
	T* Last() const { return fTail; }

	static T* GetNext(T* element)
		{ return element->GetDoublyLinkedListLink()->next; }
	static T* GetPrevious(T* element)
		{ return element->GetDoublyLinkedListLink()->previous; }

	void Add(T* element) { InsertBefore(nullptr, element); }
	void AddHead(T* element) { InsertBefore(fHead, element); }

	// Inserts element before `before`; a null `before` appends.
	void InsertBefore(T* before, T* element)
	{
		// The old link values are overwritten unread, so the element must not be on a list at this
		// point.
		DoublyLinkedListLink<T>* link = element->GetDoublyLinkedListLink();
		if (before == nullptr) {
			link->previous = fTail;
			link->next = nullptr;
			if (fTail != nullptr)
				fTail->GetDoublyLinkedListLink()->next = element;
			else
				fHead = element;
			fTail = element;
			return;
		}
		DoublyLinkedListLink<T>* beforeLink = before->GetDoublyLinkedListLink();
		link->next = before;
		link->previous = beforeLink->previous;
		if (beforeLink->previous != nullptr)
			beforeLink->previous->GetDoublyLinkedListLink()->next = element;
		else
			fHead = element;
		beforeLink->previous = element;
	}

	void InsertAfter(T* after, T* element)
	{
		// A null position means the front, the mirror of InsertBefore. After the tail, GetNext
		// gives null and the element is appended.
		if (after == nullptr)
			AddHead(element);
		else
			InsertBefore(GetNext(after), element);
	}

	void Remove(T* element)
	{
		// The element must be on this very list: a null neighbour is taken to mean that it is the
		// head or tail, and fHead or fTail is rewritten accordingly.
		DoublyLinkedListLink<T>* link = element->GetDoublyLinkedListLink();
		if (link->previous != nullptr)
			link->previous->GetDoublyLinkedListLink()->next = link->next;
		else
			fHead = link->next;
		if (link->next != nullptr)
			link->next->GetDoublyLinkedListLink()->previous = link->previous;
		else
			fTail = link->previous;
		link->next = link->previous = nullptr;
	}

	T* RemoveHead()
	{
		T* element = fHead;
		if (element != nullptr)
			Remove(element);
		return element;
	}

	// Appends all elements of `other` and leaves it empty.
	void MoveFrom(DoublyLinkedList* other)
	{
		// Relinks one element at a time, keeping their order. The other list must not be this one,
		// as it would then never run empty.
		while (T* element = other->RemoveHead())
			Add(element);
	}

	// Walks the whole list, as no count is stored; IsEmpty is the cheap test.
	size_t Count() const
	{
		size_t count = 0;
		for (T* element = fHead; element != nullptr; element = GetNext(element))
			count++;
		return count;
	}

	Iterator GetIterator() { return Iterator(this); }

private:
	T* fHead;
	T* fTail;
};

#endif
