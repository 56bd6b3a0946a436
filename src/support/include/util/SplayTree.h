// A top-down splay tree (Sleator and Tarjan) that also keeps its nodes on a
// singly linked chain in ascending key order, so that a full walk in key
// order costs no tree traversal.
//
// The tree allocates nothing: left, right and chain links live in the
// nodes. A definition type describes them:
//
//	struct Definition {
//		typedef ... KeyType;
//		typedef ... NodeType;
//		static KeyType GetKey(const NodeType* node);
//		static NodeType*& GetLeft(NodeType* node);
//		static NodeType*& GetRight(NodeType* node);
//		static NodeType*& GetListLink(NodeType* node);
//		// <0, 0, >0 as key is below, equal to or above the node's key
//		static int Compare(const KeyType& key, const NodeType* node);
//	};
//
// Keys must be unique.
#ifndef UTIL_SPLAY_TREE_H
#define UTIL_SPLAY_TREE_H

#include <stddef.h>

template<typename Definition>
class SplayTree {
public:
	typedef typename Definition::KeyType Key;
	typedef typename Definition::NodeType Node;

	SplayTree() : fRoot(NULL), fHead(NULL) {}

	Node* Root() const { return fRoot; }
	// The node with the smallest key; follow GetListLink for the rest.
	Node* Head() const { return fHead; }
	bool IsEmpty() const { return fRoot == NULL; }

	void Insert(Node* node)
	{
		Key key = Definition::GetKey(node);
		Node* previous = _PreviousTo(key);
		if (previous != NULL) {
			_Next(node) = _Next(previous);
			_Next(previous) = node;
		} else {
			_Next(node) = fHead;
			fHead = node;
		}

		if (fRoot == NULL) {
			_Left(node) = NULL;
			_Right(node) = NULL;
			fRoot = node;
			return;
		}

		Node* root = _Splay(key, fRoot);
		if (Definition::Compare(key, root) < 0) {
			_Left(node) = _Left(root);
			_Right(node) = root;
			_Left(root) = NULL;
		} else {
			_Right(node) = _Right(root);
			_Left(node) = root;
			_Right(root) = NULL;
		}
		fRoot = node;
	}

	// Removes the node with the key of `node`; returns it, or null when the
	// tree holds no such key.
	Node* Remove(const Node* node)
	{
		return RemoveKey(Definition::GetKey(node));
	}

	Node* RemoveKey(const Key& key)
	{
		if (fRoot == NULL)
			return NULL;
		Node* root = _Splay(key, fRoot);
		fRoot = root;
		if (Definition::Compare(key, root) != 0)
			return NULL;

		Node* previous = _PreviousTo(key);
		if (previous != NULL)
			_Next(previous) = _Next(root);
		else
			fHead = _Next(root);

		if (_Left(root) == NULL) {
			fRoot = _Right(root);
		} else {
			// Splaying the left subtree with the removed key brings its
			// maximum to the top, which then has no right child.
			Node* left = _Splay(key, _Left(root));
			_Right(left) = _Right(root);
			fRoot = left;
		}
		_Left(root) = NULL;
		_Right(root) = NULL;
		_Next(root) = NULL;
		return root;
	}

	Node* Lookup(const Key& key)
	{
		if (fRoot == NULL)
			return NULL;
		fRoot = _Splay(key, fRoot);
		return Definition::Compare(key, fRoot) == 0 ? fRoot : NULL;
	}

	// Brings the node nearest to key to the root.
	void Splay(const Key& key)
	{
		if (fRoot != NULL)
			fRoot = _Splay(key, fRoot);
	}

	// The node with the smallest key that is not below key (no splaying).
	Node* FindCeiling(const Key& key) const
	{
		Node* result = NULL;
		Node* node = fRoot;
		while (node != NULL) {
			int compare = Definition::Compare(key, node);
			if (compare == 0)
				return node;
			if (compare < 0) {
				result = node;
				node = _Left(node);
			} else
				node = _Right(node);
		}
		return result;
	}

private:
	static Node*& _Left(Node* node) { return Definition::GetLeft(node); }
	static Node*& _Right(Node* node) { return Definition::GetRight(node); }
	static Node*& _Next(Node* node) { return Definition::GetListLink(node); }

	// The node with the largest key below key, searched from the root.
	Node* _PreviousTo(const Key& key) const
	{
		Node* result = NULL;
		Node* node = fRoot;
		while (node != NULL) {
			if (Definition::Compare(key, node) > 0) {
				result = node;
				node = _Right(node);
			} else
				node = _Left(node);
		}
		return result;
	}

	// Top-down splay of the subtree at `node`; returns its new root, which
	// holds key if the subtree does, otherwise a neighbour of key.
	static Node* _Splay(const Key& key, Node* node)
	{
		// Roots of the assembled left and right trees, and the link slots
		// where the next node joins each of them.
		Node* leftTree = NULL;
		Node* rightTree = NULL;
		Node** leftHook = &leftTree;
		Node** rightHook = &rightTree;

		for (;;) {
			int compare = Definition::Compare(key, node);
			if (compare < 0) {
				Node* child = _Left(node);
				if (child == NULL)
					break;
				if (Definition::Compare(key, child) < 0) {
					// zig-zig: rotate right first
					_Left(node) = _Right(child);
					_Right(child) = node;
					node = child;
					if (_Left(node) == NULL)
						break;
				}
				*rightHook = node;
				rightHook = &_Left(node);
				node = _Left(node);
			} else if (compare > 0) {
				Node* child = _Right(node);
				if (child == NULL)
					break;
				if (Definition::Compare(key, child) > 0) {
					// zag-zag: rotate left first
					_Right(node) = _Left(child);
					_Left(child) = node;
					node = child;
					if (_Right(node) == NULL)
						break;
				}
				*leftHook = node;
				leftHook = &_Right(node);
				node = _Right(node);
			} else
				break;
		}

		*leftHook = _Left(node);
		*rightHook = _Right(node);
		_Left(node) = leftTree;
		_Right(node) = rightTree;
		return node;
	}

	Node* fRoot;
	Node* fHead;
};

#endif
