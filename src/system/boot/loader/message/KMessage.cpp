// The flat message container. Everything lives in one buffer: the 28-byte
// header, then the fields, each a header with its name followed by its
// elements. Data can be appended to the last field only; the message keeps
// the offset of that field.
#include <boot/message/KMessage.h>

#include <stdlib.h>
#include <string.h>

using namespace YPrivate;

// The message starts out on its embedded header and allocates nothing until a field is added. The
// boot sequence later copies ContentSize() bytes of it into kernel-args memory, which works
// because the content refers to itself by offsets and holds no pointers.
YPrivate::KMessage gBootVolume;

namespace YPrivate {

// The fixed part of a field header; the NUL-terminated name follows at
// kFieldNameOffset and the header is padded to a multiple of 4.
struct KMessageFieldHeader {
	type_code type;
	// Zero or more is the size shared by all elements; -1 marks a field whose elements each carry
	// their own size.
	int32 elementSize;
	int32 elementCount;
	// Counted from the start of this header to the last data byte, without the filler after it.
	// The next field therefore starts at this end rounded up to 4.
	int32 fieldSize;
	// Includes the name, its NUL and the padding. A five-letter name gives 20 + 5 = 25, rounded up
	// to 28.
	int16 headerSize;

	bool HasFixedElementSize() const { return elementSize >= 0; }
	// The name begins right after headerSize, inside the two padding bytes that bring the struct
	// to 20. The 18 here must stay equal to kFieldNameOffset.
	const char* Name() const
		{ return (const char*)this + 18; }
};

}	// namespace YPrivate

static const int32 kFieldNameOffset = 18;
static const int32 kFieldHeaderBaseSize = 20;
// Sizes stay representable as int32 after rounding up to 64 bytes.
static const int64 kMaxMessageSize = 0x7fffffc0;

// Adopted buffers are read through this struct directly, so a change of its layout would misread
// every stored message.
static_assert(sizeof(KMessageFieldHeader) == 20, "field header layout");
static_assert(offsetof(KMessageFieldHeader, headerSize) == 16,
	"field header layout");


// Rounds up to a multiple of 4: 57 becomes 60, and 60 stays. The 64-bit type leaves room for sums
// of int32 values near their limit.
static inline int64
align4(int64 value)
{
	return (value + 3) & ~(int64)3;
}


static inline int64
align64(int64 value)
{
	return (value + 63) & ~(int64)63;
}


// The copy allows any address, which a plain int32 access would not.
static inline int32
read_int32(const uint8* address)
{
	int32 value;
	memcpy(&value, address, sizeof(value));
	return value;
}


// Where a reader looks for the element after the last one of a field.
static int64
next_element_offset(const uint8* bytes, int32 headerOffset,
	const KMessageFieldHeader* header)
{
	// With a field at 28 and a headerSize of 24, data starts at 52; three 4-byte elements then
	// give 64. Fixed elements are packed, while variable ones are each padded to 4, so the second
	// case has to walk them.
	int64 position = align4(headerOffset + header->headerSize);
	if (header->HasFixedElementSize())
		return position + (int64)header->elementSize * header->elementCount;
	for (int32 i = 0; i < header->elementCount; i++)
		position = align4(position + 4 + read_int32(bytes + position));
	return position;
}


// #pragma mark - KMessageField


KMessageField::KMessageField()
	:
	fMessage(nullptr),
	fHeaderOffset(0)
{
}


// An unset field also serves as the start position for GetNextField().
void
KMessageField::Unset()
{
	fMessage = nullptr;
	fHeaderOffset = 0;
}


// An offset is kept instead of a pointer, so the field stays usable when the message moves its
// buffer while growing.
void
KMessageField::_SetTo(KMessage* message, int32 headerOffset)
{
	fMessage = message;
	fHeaderOffset = headerOffset;
}


// Gives null for an unset field and for an offset the content no longer reaches. After the message
// was reset its size is 28, so the limit is 28 - 20 = 8 and every old field offset fails. The
// pointer must be fetched again after each append, since the buffer may have moved.
KMessageFieldHeader*
KMessageField::_Header() const
{
	if (fMessage == nullptr || fHeaderOffset < KMessage::kHeaderSize
		|| fHeaderOffset > fMessage->ContentSize() - kFieldHeaderBaseSize)
		return nullptr;
	return (KMessageFieldHeader*)(fMessage->_Bytes() + fHeaderOffset);
}


const char*
KMessageField::Name() const
{
	KMessageFieldHeader* header = _Header();
	return header != nullptr ? header->Name() : nullptr;
}


type_code
KMessageField::TypeCode() const
{
	KMessageFieldHeader* header = _Header();
	return header != nullptr ? header->type : 0;
}


bool
KMessageField::HasFixedElementSize() const
{
	KMessageFieldHeader* header = _Header();
	return header != nullptr && header->HasFixedElementSize();
}


// Returns -1 for variable-size fields and for unset ones alike; HasFixedElementSize() does not
// tell these two apart either.
int32
KMessageField::ElementSize() const
{
	KMessageFieldHeader* header = _Header();
	return header != nullptr && header->HasFixedElementSize()
		? header->elementSize : -1;
}


int32
KMessageField::CountElements() const
{
	KMessageFieldHeader* header = _Header();
	return header != nullptr ? header->elementCount : 0;
}


status_t
KMessageField::AddElement(const void* data, int32 size)
{
	return AddElements(data, 1, size);
}


status_t
KMessageField::AddElements(const void* data, int32 count, int32 elementSize)
{
	KMessageFieldHeader* header = _Header();
	if (header == nullptr)
		return STATUS_BAD_VALUE;
	// A negative size asks for the size stored in the field, which only a fixed-size field has.
	if (elementSize < 0) {
		if (!header->HasFixedElementSize())
			return STATUS_BAD_VALUE;
		elementSize = header->elementSize;
	}
	return fMessage->_AddFieldData(this, data, elementSize, count);
}


// The result points into the message buffer and is good only until the message grows or is reset.
// Fixed elements are reached by multiplication; variable ones by stepping over all earlier
// elements. On failure *_size is left alone.
const void*
KMessageField::ElementAt(int32 index, int32* _size) const
{
	KMessageFieldHeader* header = _Header();
	if (header == nullptr || index < 0 || index >= header->elementCount)
		return nullptr;

	const uint8* bytes = fMessage->_Bytes();
	int64 position = align4(fHeaderOffset + header->headerSize);
	if (header->HasFixedElementSize()) {
		if (_size != nullptr)
			*_size = header->elementSize;
		return bytes + position + (int64)index * header->elementSize;
	}

	// Variable size: each element is a count word followed by its bytes.
	for (int32 i = 0; i < index; i++)
		position = align4(position + 4 + read_int32(bytes + position));
	if (_size != nullptr)
		*_size = read_int32(bytes + position);
	// Skips the count word, so callers see only the element's own bytes.
	return bytes + position + 4;
}


// #pragma mark - KMessage


KMessage::KMessage()
{
	_InitEmpty(0);
}


KMessage::KMessage(uint32 what)
{
	_InitEmpty(what);
}


// A buffer handed to SetTo() without the ownership flag stays with the caller and is not freed
// here.
KMessage::~KMessage()
{
	_FreeOwnedBuffer();
}


void
KMessage::_InitHeader(Header* header, uint32 what)
{
	header->magic = kMessageHeaderMagic;
	header->size = kHeaderSize;
	header->what = what;
	header->sender = -1;
	header->targetToken = -1;
	header->replyPort = -1;
	header->replyToken = -1;
}


// Overwrites fBuffer without releasing it, so an owned buffer has to be freed first, as Unset()
// does.
void
KMessage::_InitEmpty(uint32 what)
{
	_InitHeader(&fHeader, what);
	fBuffer = &fHeader;
	fBufferCapacity = kHeaderSize;
	fFlags = 0;
	fLastFieldOffset = 0;
}


// The embedded header is part of the object and must not reach free(). fBuffer is left dangling
// here, so a caller that goes on using the message must give it a new value at once.
void
KMessage::_FreeOwnedBuffer()
{
	if ((fFlags & kMessageFlagOwnsBuffer) != 0 && !_UsesEmbeddedHeader())
		free(fBuffer);
	fFlags &= ~(uint32)kMessageFlagOwnsBuffer;
}


bool
KMessage::_IsReadOnly() const
{
	return (fFlags & kMessageFlagReadOnly) != 0;
}


status_t
KMessage::SetTo(uint32 what, uint32 flags)
{
	Unset();
	_InitHeader(&fHeader, what);
	// Only the read-only request makes sense without a buffer of its own.
	fFlags = flags & kMessageFlagReadOnly;
	return STATUS_OK;
}


// Works directly in the caller's buffer, either starting an empty message there or adopting the
// one it holds. A negative size means that the header tells the size; the caller must then know
// that the buffer really is that long.
status_t
KMessage::SetTo(void* buffer, int32 bufferSize, uint32 what, uint32 flags)
{
	Unset();

	// The argument checks below run before the buffer is taken over, so a rejected call leaves it
	// with the caller.
	bool initFromBuffer = (flags & kMessageFlagInitFromBuffer) != 0;
	if (buffer == nullptr)
		return STATUS_BAD_VALUE;
	if (bufferSize < 0 && !initFromBuffer)
		return STATUS_BAD_VALUE;
	if (bufferSize >= 0 && bufferSize < kHeaderSize)
		return STATUS_BAD_VALUE;
	// Both flags need existing content: an empty message could not be started in a read-only
	// buffer, and there would be nothing to clone.
	if ((flags & (kMessageFlagReadOnly | kMessageFlagCloneBuffer)) != 0
		&& !initFromBuffer)
		return STATUS_BAD_VALUE;

	fBuffer = buffer;
	fBufferCapacity = bufferSize;
	fFlags = flags;

	if (!initFromBuffer) {
		// The rest of the buffer is not touched here; _AllocateSpace() zeroes each part as it is
		// used.
		_InitHeader(_Header(), what);
		fLastFieldOffset = 0;
		return STATUS_OK;
	}

	// A failure ends in Unset(), which also frees the buffer if the flags gave it to the message.
	status_t status = _InitFromBuffer(bufferSize < 0);
	if (status != STATUS_OK)
		Unset();
	return status;
}


// With the clone flag, or with a buffer that is not 4-byte aligned, the message ends up on a
// private copy. _CloneBuffer() then drops the read-only flag, and the copy can be modified.
status_t
KMessage::SetTo(const void* buffer, int32 bufferSize, uint32 flags)
{
	if (buffer == nullptr || (bufferSize >= 0 && bufferSize < kHeaderSize)) {
		Unset();
		return STATUS_BAD_VALUE;
	}
	// Never written: the read-only flag keeps every modification away.
	return SetTo(const_cast<void*>(buffer), bufferSize, 0,
		flags | kMessageFlagInitFromBuffer | kMessageFlagReadOnly);
}


void
KMessage::Unset()
{
	_FreeOwnedBuffer();
	_InitEmpty(0);
}


status_t
KMessage::_CloneBuffer(bool sizeFromHeader)
{
	// The buffer may be unaligned, so its size is read byte-wise.
	int32 size = sizeFromHeader ? read_int32(_Bytes() + 4) : fBufferCapacity;
	// This also catches a negative size from a damaged header before it could reach malloc() as a
	// huge number.
	if (size < kHeaderSize)
		return STATUS_BAD_DATA;

	void* copy = malloc(size);
	if (copy == nullptr)
		return STATUS_NO_MEMORY;
	memcpy(copy, fBuffer, size);

	// The old buffer may only go once its bytes are copied. A failed malloc() above leaves the
	// message as it was.
	_FreeOwnedBuffer();
	fBuffer = copy;
	fBufferCapacity = size;
	fFlags = (fFlags & ~(uint32)(kMessageFlagCloneBuffer | kMessageFlagReadOnly))
		| kMessageFlagOwnsBuffer;
	return STATUS_OK;
}


status_t
KMessage::_InitFromBuffer(bool sizeFromHeader)
{
	if (fBuffer == nullptr)
		return STATUS_BAD_DATA;

	// Header and field headers are accessed as 32-bit values in place, so a misaligned buffer is
	// copied even when no clone was asked for.
	if ((fFlags & kMessageFlagCloneBuffer) != 0 || ((addr_t)fBuffer & 3) != 0) {
		status_t status = _CloneBuffer(sizeFromHeader);
		if (status != STATUS_OK)
			return status;
	}

	if (sizeFromHeader)
		fBufferCapacity = _Header()->size;

	// The capacity is tested first, so that the header fields are read only when a whole header is
	// there. A capacity above the content size is allowed and leaves room for appending.
	if (fBufferCapacity < kHeaderSize
		|| _Header()->magic != (uint32)kMessageHeaderMagic
		|| _Header()->size < kHeaderSize
		|| _Header()->size > fBufferCapacity)
		return STATUS_BAD_DATA;

	return _ValidateFields();
}


// Checks every field of an adopted message, so that no later access can
// leave the buffer, and finds the last field.
status_t
KMessage::_ValidateFields()
{
	const uint8* bytes = _Bytes();
	int64 size = _Header()->size;
	// Stays -1 when there are no fields. Like the 0 of a new message, it makes the appending and
	// searching code find no last field.
	int64 lastField = -1;

	for (int64 offset = kHeaderSize; offset < size;) {
		int64 remaining = size - offset;
		if (remaining < kFieldHeaderBaseSize)
			return STATUS_BAD_DATA;

		const KMessageFieldHeader* field
			= (const KMessageFieldHeader*)(bytes + offset);
		// kTypeAny is the wildcard of FindField() and cannot be a stored type. The lower limit on
		// fieldSize also guarantees that the loop moves forward.
		if (field->type == kTypeAny || field->elementCount < 0
			|| field->fieldSize < kFieldHeaderBaseSize
			|| field->fieldSize > remaining
			|| field->headerSize < kFieldHeaderBaseSize
			|| field->headerSize > field->fieldSize
			|| field->elementSize < -1)
			return STATUS_BAD_DATA;

		// The scan is confined to the header. With a headerSize of 24 there are 6 bytes for the
		// name, so at most 5 characters and the NUL; a result of 6 means that the NUL is missing.
		int64 nameSpace = field->headerSize - kFieldNameOffset;
		int64 nameLength = strnlen(field->Name(), nameSpace);
		if (nameLength == 0 || nameLength >= nameSpace)
			return STATUS_BAD_DATA;

		int64 fieldEnd = offset + field->fieldSize;
		int64 position = align4(offset + field->headerSize);
		if (field->HasFixedElementSize()) {
			// The elements must lie within the field.
			if (position + (int64)field->elementSize * field->elementCount
					> fieldEnd)
				return STATUS_BAD_DATA;
		} else {
			// Two positions are tracked because the last element need not be padded. A 5-byte
			// element at 52 ends at 52 + 4 + 5 = 61, while a following one would start at 64; only
			// the 61 has to fit into the field.
			int64 end = position;
			for (int32 i = 0; i < field->elementCount; i++) {
				// Each count word is checked before it is read, and its value before it is used to
				// step on.
				if (position + 4 > size)
					return STATUS_BAD_DATA;
				int32 elementSize = read_int32(bytes + position);
				if (elementSize < 0 || elementSize > size - position - 4)
					return STATUS_BAD_DATA;
				end = position + 4 + elementSize;
				position = align4(end);
			}
			if (end > fieldEnd)
				return STATUS_BAD_DATA;
		}

		lastField = offset;
		// May pass the content size when the last field ends unaligned: with both at 61 the offset
		// becomes 64 and the loop ends normally.
		offset = align4(fieldEnd);
	}

	fLastFieldOffset = (int32)lastField;
	return STATUS_OK;
}


uint32
KMessage::What() const
{
	return _Header()->what;
}


void
KMessage::SetWhat(uint32 what)
{
	// The change is dropped silently, as there is no status to return; SetDeliveryInfo() does the
	// same.
	if (_IsReadOnly() && !_UsesEmbeddedHeader())
		return;
	_Header()->what = what;
}


// Counts the bytes in use including the message header, not the capacity of the buffer.
int32
KMessage::ContentSize() const
{
	return _Header()->size;
}


int32
KMessage::Sender() const
{
	return _Header()->sender;
}


int32
KMessage::TargetToken() const
{
	return _Header()->targetToken;
}


int32
KMessage::ReplyPort() const
{
	return _Header()->replyPort;
}


int32
KMessage::ReplyToken() const
{
	return _Header()->replyToken;
}


void
KMessage::SetDeliveryInfo(int32 targetToken, int32 replyPort,
	int32 replyToken, int32 sender)
{
	if (_IsReadOnly() && !_UsesEmbeddedHeader())
		return;
	Header* header = _Header();
	header->targetToken = targetToken;
	header->replyPort = replyPort;
	header->replyToken = replyToken;
	header->sender = sender;
}


// Appends `size` bytes to the content and returns where they start. The new
// bytes, and any alignment gap before them, are zeroed, so that a message
// is fully determined by what was added.
status_t
KMessage::_AllocateSpace(int32 size, bool alignStart, bool alignSize,
	void** _address, int32* _grantedSize)
{
	if (size < 0)
		return STATUS_BAD_VALUE;

	bool embedded = _UsesEmbeddedHeader();
	if (!embedded && _IsReadOnly())
		return STATUS_NOT_ALLOWED;

	// From 57 bytes, adding 9 with an aligned start begins at 60 and ends at 69; aligning the size
	// as well gives 72 and a granted size of 12.
	int64 oldSize = _Header()->size;
	int64 start = alignStart ? align4(oldSize) : oldSize;
	int64 newSize = start + size;
	if (alignSize)
		newSize = align4(newSize);
	if (newSize > kMaxMessageSize)
		return STATUS_NO_MEMORY;

	// The first append moves the message from the object to the heap. The header is copied along,
	// so values set earlier, such as the delivery information, survive.
	if (embedded) {
		int32 capacity = (int32)align64(newSize);
		void* buffer = malloc(capacity);
		if (buffer == nullptr)
			return STATUS_NO_MEMORY;
		memcpy(buffer, &fHeader, kHeaderSize);
		fBuffer = buffer;
		fBufferCapacity = capacity;
		fFlags |= kMessageFlagOwnsBuffer;
	} else if (fBufferCapacity < newSize) {
		// Memory the message does not own cannot be resized, so a caller's buffer is limited to
		// the size given to SetTo().
		if ((fFlags & kMessageFlagOwnsBuffer) == 0)
			return STATUS_BUFFER_OVERFLOW;
		int32 capacity = (int32)align64(newSize);
		// If this fails the old buffer is still valid and still referenced, and the content is
		// unchanged. On success, pointers previously taken into the buffer may be stale.
		void* buffer = realloc(fBuffer, capacity);
		if (buffer == nullptr)
			return STATUS_NO_MEMORY;
		fBuffer = buffer;
		fBufferCapacity = capacity;
	}

	memset(_Bytes() + oldSize, 0, newSize - oldSize);
	_Header()->size = (int32)newSize;
	*_address = _Bytes() + start;
	*_grantedSize = (int32)(newSize - start);
	return STATUS_OK;
}


// Does not look for an existing field of that name; callers search first. The new field becomes
// the last one, which closes the previous one to further elements.
status_t
KMessage::_AddField(const char* name, type_code type, int32 elementSize,
	KMessageField* field)
{
	// The header size is a 16-bit field.
	size_t nameLength = strlen(name);
	// The longest name is 32767 - 20 - 3 = 32744 characters. Its header takes 32764 bytes, so even
	// the rounding to 4 cannot exceed the int16.
	if (nameLength == 0 || nameLength > 0x7fff - kFieldHeaderBaseSize - 3)
		return STATUS_BAD_VALUE;

	void* address;
	int32 granted;
	status_t status = _AllocateSpace(kFieldHeaderBaseSize + (int32)nameLength,
		true, true, &address, &granted);
	if (status != STATUS_OK)
		return status;

	KMessageFieldHeader* header = (KMessageFieldHeader*)address;
	header->type = type;
	header->elementSize = elementSize;
	header->elementCount = 0;
	// Without elements the field consists of its header alone.
	header->fieldSize = granted;
	header->headerSize = (int16)granted;
	// The NUL fits because the name starts at 18 but space was requested from 20 on, one byte more
	// than the name and its NUL need.
	memcpy((char*)address + kFieldNameOffset, name, nameLength + 1);

	fLastFieldOffset = (int32)((uint8*)address - _Bytes());
	if (field != nullptr)
		field->_SetTo(this, fLastFieldOffset);
	return STATUS_OK;
}


// The data must not point into this message's own buffer, because making room may move that buffer
// before the bytes are copied.
status_t
KMessage::_AddFieldData(KMessageField* field, const void* data,
	int32 elementSize, int32 elementCount)
{
	// Once a second field was added, appending to the first one fails here, since its data would
	// land behind the second.
	if (field == nullptr || field->fMessage != this || fLastFieldOffset <= 0
		|| field->fHeaderOffset != fLastFieldOffset)
		return STATUS_BAD_VALUE;
	if (elementCount < 0 || elementSize < 0)
		return STATUS_BAD_VALUE;
	if (elementCount == 0)
		return STATUS_OK;
	if (data == nullptr)
		return STATUS_BAD_VALUE;

	// An adopted field may end in filler; data appended behind the filler
	// would not be where readers look for the next element.
	KMessageFieldHeader* header = field->_Header();
	bool fixedSize = header->HasFixedElementSize();
	int64 contentSize = _Header()->size;
	// Fixed elements after the first follow without a gap; a first element and every variable one
	// start at a multiple of 4. This must match the alignment requested from _AllocateSpace()
	// below.
	int64 appendAt = fixedSize && header->elementCount > 0
		? contentSize : align4(contentSize);
	if (fixedSize && elementSize != header->elementSize)
		return STATUS_BAD_VALUE;
	if (next_element_offset(_Bytes(), field->fHeaderOffset, header)
			!= appendAt)
		return STATUS_BAD_DATA;

	if (fixedSize) {
		// The product is formed in 64 bits and limited before it is narrowed to the int32 that
		// _AllocateSpace() takes.
		int64 total = (int64)elementSize * elementCount;
		if (total > kMaxMessageSize)
			return STATUS_NO_MEMORY;

		void* address;
		int32 granted;
		status_t status = _AllocateSpace((int32)total,
			header->elementCount == 0, false, &address, &granted);
		if (status != STATUS_OK)
			return status;
		memcpy(address, data, total);

		// The buffer may have moved.
		header = field->_Header();
		header->elementCount += elementCount;
		header->fieldSize = (int32)((uint8*)address + total - (uint8*)header);
		return STATUS_OK;
	}

	// Checked up front so that adding the count word cannot overflow the int32.
	if (elementSize > kMaxMessageSize - 4)
		return STATUS_NO_MEMORY;
	const uint8* source = (const uint8*)data;
	// Each element is completed, with count and field size updated, before the next begins. If
	// space runs out midway, the earlier elements remain and the message is still consistent.
	for (int32 i = 0; i < elementCount; i++) {
		void* address;
		int32 granted;
		status_t status = _AllocateSpace(4 + elementSize, true, false,
			&address, &granted);
		if (status != STATUS_OK)
			return status;
		memcpy(address, &elementSize, 4);
		memcpy((uint8*)address + 4, source + (int64)i * elementSize,
			elementSize);

		header = field->_Header();
		header->elementCount++;
		header->fieldSize = (int32)((uint8*)address + 4 + elementSize
			- (uint8*)header);
	}
	return STATUS_OK;
}


status_t
KMessage::AddField(const char* name, type_code type, int32 elementSize,
	KMessageField* field)
{
	if (name == nullptr || type == kTypeAny || elementSize < -1)
		return STATUS_BAD_VALUE;

	// The search ignores the type, so a name already used with another type is refused too.
	status_t status = FindField(name, nullptr);
	if (status == STATUS_OK)
		return STATUS_NAME_IN_USE;
	if (status != STATUS_NAME_NOT_FOUND)
		return status;
	return _AddField(name, type, elementSize, field);
}


status_t
KMessage::FindField(const char* name, KMessageField* field) const
{
	return FindField(name, kTypeAny, field);
}


// Walks the fields in the order they were added and takes the first match. A field with the right
// name but another type counts as not found. A null field pointer just tests for existence.
status_t
KMessage::FindField(const char* name, type_code type,
	KMessageField* field) const
{
	if (name == nullptr)
		return STATUS_BAD_VALUE;
	if (IsEmpty())
		return STATUS_NAME_NOT_FOUND;

	const uint8* bytes = _Bytes();
	for (int64 offset = kHeaderSize; offset <= fLastFieldOffset;) {
		const KMessageFieldHeader* header
			= (const KMessageFieldHeader*)(bytes + offset);
		if (strcmp(header->Name(), name) == 0
			&& (type == kTypeAny || header->type == type)) {
			if (field != nullptr)
				field->_SetTo(const_cast<KMessage*>(this), (int32)offset);
			return STATUS_OK;
		}
		offset = align4(offset + header->fieldSize);
	}
	return STATUS_NAME_NOT_FOUND;
}


// Start with an unset field and call repeatedly: each call moves it to the next field, until
// STATUS_NAME_NOT_FOUND leaves it on the last one.
status_t
KMessage::GetNextField(KMessageField* field) const
{
	if (field == nullptr)
		return STATUS_BAD_VALUE;

	KMessage* self = const_cast<KMessage*>(this);
	if (field->fMessage == nullptr) {
		if (IsEmpty())
			return STATUS_NAME_NOT_FOUND;
		field->_SetTo(self, kHeaderSize);
		return STATUS_OK;
	}
	if (field->fMessage != this)
		return STATUS_BAD_VALUE;
	if (IsEmpty())
		return STATUS_NAME_NOT_FOUND;

	int32 offset = field->fHeaderOffset;
	if (offset < kHeaderSize || offset > fLastFieldOffset)
		return STATUS_BAD_VALUE;
	if (offset == fLastFieldOffset)
		return STATUS_NAME_NOT_FOUND;

	const KMessageFieldHeader* header
		= (const KMessageFieldHeader*)(_Bytes() + offset);
	int64 next = align4(offset + (int64)header->fieldSize);
	// Field offsets must rise and stay within the last field; an offset that does not came from a
	// different state of the message.
	if (next <= offset || next > fLastFieldOffset)
		return STATUS_BAD_VALUE;
	field->_SetTo(self, (int32)next);
	return STATUS_OK;
}


// Repeated calls with one name collect elements in a single field, which works only while that
// field is the last. isFixedSize matters only when the field is created; afterwards numBytes must
// match the size of a fixed field.
status_t
KMessage::AddData(const char* name, type_code type, const void* data,
	int32 numBytes, bool isFixedSize)
{
	if (name == nullptr || data == nullptr || numBytes < 0
		|| type == kTypeAny)
		return STATUS_BAD_VALUE;

	KMessageField field;
	status_t status = FindField(name, &field);
	if (status == STATUS_OK) {
		if (field.TypeCode() != type)
			return STATUS_BAD_TYPE;
	} else if (status == STATUS_NAME_NOT_FOUND) {
		status = _AddField(name, type, isFixedSize ? numBytes : -1, &field);
		if (status != STATUS_OK)
			return status;
	} else
		return status;

	// If this fails after the field was just created, the field stays in the message without
	// elements.
	return field.AddElement(data, numBytes);
}


// Creates a fixed-size field. An existing variable-size field is accepted as well, and each
// element then gets its own count word.
status_t
KMessage::AddArray(const char* name, type_code type, const void* data,
	int32 elementSize, int32 elementCount)
{
	if (name == nullptr || data == nullptr || elementSize < 0
		|| elementCount < 0 || type == kTypeAny)
		return STATUS_BAD_VALUE;

	KMessageField field;
	status_t status = FindField(name, &field);
	if (status == STATUS_OK) {
		if (field.TypeCode() != type)
			return STATUS_BAD_TYPE;
	} else if (status == STATUS_NAME_NOT_FOUND) {
		status = _AddField(name, type, elementSize, &field);
		if (status != STATUS_OK)
			return status;
	} else
		return status;

	return field.AddElements(data, elementCount, elementSize);
}


// Replaces the first element in place, so unlike an append it works on any field and keeps the
// content size. Later elements are untouched, and variable-size fields such as strings are
// refused.
status_t
KMessage::SetData(const char* name, type_code type, const void* data,
	int32 numBytes)
{
	if (name == nullptr || data == nullptr || numBytes < 0
		|| type == kTypeAny)
		return STATUS_BAD_VALUE;
	// Overwriting in place does not pass through _AllocateSpace(), so its read-only check has to
	// be repeated here.
	if (_IsReadOnly() && !_UsesEmbeddedHeader())
		return STATUS_NOT_ALLOWED;

	KMessageField field;
	status_t status = FindField(name, &field);
	if (status == STATUS_NAME_NOT_FOUND) {
		status = _AddField(name, type, numBytes, &field);
		if (status != STATUS_OK)
			return status;
		return field.AddElement(data, numBytes);
	}
	if (status != STATUS_OK)
		return status;

	if (field.TypeCode() != type || !field.HasFixedElementSize()
		|| field.ElementSize() != numBytes)
		return STATUS_BAD_VALUE;

	if (field.CountElements() > 0) {
		memcpy(const_cast<void*>(field.ElementAt(0)), data, numBytes);
		return STATUS_OK;
	}
	// The field exists but is empty, so this is an append and succeeds only if the field is the
	// last one.
	return field.AddElement(data, numBytes);
}


status_t
KMessage::FindData(const char* name, type_code type, const void** _data,
	int32* _numBytes) const
{
	return FindData(name, type, 0, _data, _numBytes);
}


// Hands out a pointer into the buffer, not a copy; it is good until the message grows or is reset.
// The outputs are written only on success.
status_t
KMessage::FindData(const char* name, type_code type, int32 index,
	const void** _data, int32* _numBytes) const
{
	if (name == nullptr || _data == nullptr || _numBytes == nullptr)
		return STATUS_BAD_VALUE;

	KMessageField field;
	status_t status = FindField(name, type, &field);
	if (status != STATUS_OK)
		return status;
	if (index < 0 || index >= field.CountElements())
		return STATUS_BAD_INDEX;

	*_data = field.ElementAt(index, _numBytes);
	return STATUS_OK;
}


// #pragma mark - typed values


status_t
KMessage::AddBool(const char* name, bool value)
{
	// Stored as exactly one byte, 0 or 1, whatever the size of bool.
	uint8 byte = value ? 1 : 0;
	return AddData(name, kTypeBool, &byte, 1);
}


status_t
KMessage::AddInt8(const char* name, int8 value)
{
	return AddData(name, kTypeInt8, &value, sizeof(value));
}


status_t
KMessage::AddInt16(const char* name, int16 value)
{
	return AddData(name, kTypeInt16, &value, sizeof(value));
}


status_t
KMessage::AddInt32(const char* name, int32 value)
{
	return AddData(name, kTypeInt32, &value, sizeof(value));
}


status_t
KMessage::AddInt64(const char* name, int64 value)
{
	return AddData(name, kTypeInt64, &value, sizeof(value));
}


status_t
KMessage::AddString(const char* name, const char* value)
{
	if (value == nullptr)
		return STATUS_BAD_VALUE;
	size_t size = strlen(value) + 1;
	// Compared as size_t, because a very long string would turn into a wrong int32 in the cast
	// below.
	if (size > (size_t)kMaxMessageSize)
		return STATUS_NO_MEMORY;
	// Variable size lets strings of different lengths share a field. "abc" takes a count word of 4
	// and 4 bytes including the NUL.
	return AddData(name, kTypeString, value, (int32)size, false);
}


status_t
KMessage::SetBool(const char* name, bool value)
{
	uint8 byte = value ? 1 : 0;
	return SetData(name, kTypeBool, &byte, 1);
}


status_t
KMessage::SetInt8(const char* name, int8 value)
{
	return SetData(name, kTypeInt8, &value, sizeof(value));
}


status_t
KMessage::SetInt16(const char* name, int16 value)
{
	return SetData(name, kTypeInt16, &value, sizeof(value));
}


status_t
KMessage::SetInt32(const char* name, int32 value)
{
	return SetData(name, kTypeInt32, &value, sizeof(value));
}


status_t
KMessage::SetInt64(const char* name, int64 value)
{
	return SetData(name, kTypeInt64, &value, sizeof(value));
}


// Copies the first element of a fixed-size value field, which must have
// exactly the expected size.
status_t
KMessage::_FindFixed(const char* name, type_code type, void* value,
	int32 size) const
{
	const void* data;
	int32 numBytes;
	status_t status = FindData(name, type, &data, &numBytes);
	if (status != STATUS_OK)
		return status;
	if (numBytes != size)
		return STATUS_BAD_TYPE;
	// Elements are only 4-byte aligned: an int64 may start at offset 52, where reading it in place
	// would be misaligned.
	memcpy(value, data, size);
	return STATUS_OK;
}


status_t
KMessage::FindBool(const char* name, bool* _value) const
{
	// Any nonzero byte counts as true, so adopted data with other values still gives a proper
	// bool.
	uint8 byte;
	status_t status = _FindFixed(name, kTypeBool, &byte, 1);
	if (status == STATUS_OK)
		*_value = byte != 0;
	return status;
}


status_t
KMessage::FindInt8(const char* name, int8* _value) const
{
	return _FindFixed(name, kTypeInt8, _value, sizeof(*_value));
}


status_t
KMessage::FindInt16(const char* name, int16* _value) const
{
	return _FindFixed(name, kTypeInt16, _value, sizeof(*_value));
}


status_t
KMessage::FindInt32(const char* name, int32* _value) const
{
	return _FindFixed(name, kTypeInt32, _value, sizeof(*_value));
}


status_t
KMessage::FindInt64(const char* name, int64* _value) const
{
	return _FindFixed(name, kTypeInt64, _value, sizeof(*_value));
}


// Returns the first string of the field without copying it, so it lives no longer than the message
// buffer stays in place.
status_t
KMessage::FindString(const char* name, const char** _value) const
{
	const void* data;
	int32 size;
	status_t status = FindData(name, kTypeString, &data, &size);
	if (status != STATUS_OK)
		return status;
	// Only a terminated string is handed out.
	if (size <= 0 || ((const char*)data)[size - 1] != '\0')
		return STATUS_BAD_DATA;
	*_value = (const char*)data;
	return STATUS_OK;
}


// The default covers every failure, including a field of another type or without elements, so
// callers cannot tell these from a missing one.
bool
KMessage::GetBool(const char* name, bool defaultValue) const
{
	bool value;
	return FindBool(name, &value) == STATUS_OK ? value : defaultValue;
}


int32
KMessage::GetInt32(const char* name, int32 defaultValue) const
{
	// Left uninitialized on purpose: it is read only after FindInt32() has reported success and
	// filled it.
	int32 value;
	return FindInt32(name, &value) == STATUS_OK ? value : defaultValue;
}


int64
KMessage::GetInt64(const char* name, int64 defaultValue) const
{
	int64 value;
	return FindInt64(name, &value) == STATUS_OK ? value : defaultValue;
}
