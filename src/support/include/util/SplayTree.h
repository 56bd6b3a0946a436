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

template<typename Definition>
class SplayTree {
public:
	typedef typename Definition::KeyType Key;
	typedef typename Definition::NodeType Node;

	SplayTree() : fRoot(nullptr), fHead(nullptr) {}

	Node* Root() const { return fRoot; }
	// The node with the smallest key; follow GetListLink for the rest.
	Node* Head() const { return fHead; }
	bool IsEmpty() const { return fRoot == nullptr; }

	void Insert(Node* node)
	{
		Key key = Definition::GetKey(node);
		Node* previous = _PreviousTo(key);
		if (previous != nullptr) {
			_Next(node) = _Next(previous);
			_Next(previous) = node;
		} else {
			_Next(node) = fHead;
			fHead = node;
		}

		if (fRoot == nullptr) {
			_Left(node) = nullptr;
			_Right(node) = nullptr;
			fRoot = node;
			return;
		}

		Node* root = _Splay(key, fRoot);
		if (Definition::Compare(key, root) < 0) {
			_Left(node) = _Left(root);
			_Right(node) = root;
			_Left(root) = nullptr;
		} else {
			_Right(node) = _Right(root);
			_Left(node) = root;
			_Right(root) = nullptr;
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
		if (fRoot == nullptr)
			return nullptr;
		Node* root = _Splay(key, fRoot);
		fRoot = root;
		if (Definition::Compare(key, root) != 0)
			return nullptr;

		Node* previous = _PreviousTo(key);
		if (previous != nullptr)
			_Next(previous) = _Next(root);
		else
			fHead = _Next(root);

		if (_Left(root) == nullptr) {
			fRoot = _Right(root);
		} else {
			// Splaying the left subtree with the removed key brings its
			// maximum to the top, which then has no right child.
			Node* left = _Splay(key, _Left(root));
			_Right(left) = _Right(root);
			fRoot = left;
		}
		_Left(root) = nullptr;
		_Right(root) = nullptr;
		_Next(root) = nullptr;
		return root;
	}

	Node* Lookup(const Key& key)
	{
		if (fRoot == nullptr)
			return nullptr;
		fRoot = _Splay(key, fRoot);
		return Definition::Compare(key, fRoot) == 0 ? fRoot : nullptr;
	}

	// Brings the node nearest to key to the root.
	void Splay(const Key& key)
	{
		if (fRoot != nullptr)
			fRoot = _Splay(key, fRoot);
	}

	// The node with the smallest key that is not below key (no splaying).
	Node* FindCeiling(const Key& key) const
	{
		Node* result = nullptr;
		Node* node = fRoot;
		while (node != nullptr) {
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
		Node* result = nullptr;
		Node* node = fRoot;
		while (node != nullptr) {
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
		Node* leftTree = nullptr;
		Node* rightTree = nullptr;
		Node** leftHook = &leftTree;
		Node** rightHook = &rightTree;

		for (;;) {
			int compare = Definition::Compare(key, node);
			if (compare < 0) {
				Node* child = _Left(node);
				if (child == nullptr)
					break;
				if (Definition::Compare(key, child) < 0) {
					// zig-zig: rotate right first
					_Left(node) = _Right(child);
					_Right(child) = node;
					node = child;
					if (_Left(node) == nullptr)
						break;
				}
				*rightHook = node;
				rightHook = &_Left(node);
				node = _Left(node);
			} else if (compare > 0) {
				Node* child = _Right(node);
				if (child == nullptr)
					break;
				if (Definition::Compare(key, child) > 0) {
					// zag-zag: rotate left first
					_Right(node) = _Left(child);
					_Left(child) = node;
					node = child;
					if (_Right(node) == nullptr)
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
