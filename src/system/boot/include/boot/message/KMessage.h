// A flat message: header, then named and typed fields, all in one
// contiguous, position-independent buffer that the kernel reads with its own
// implementation of the same format. The loader's one instance is
// gBootVolume, the description of the boot volume.
// Interface header: shared by loader and host code.
#ifndef BOOT_KMESSAGE_H
#define BOOT_KMESSAGE_H

#include <SupportDefs.h>
#include <support/status.h>

typedef uint32 type_code;

// Field type codes.
static const type_code kTypeAny = 0x414e5954;		// 'ANYT', lookups only
static const type_code kTypeBool = 0x424f4f4c;		// 'BOOL'
static const type_code kTypeInt8 = 0x42595445;		// 'BYTE'
static const type_code kTypeInt16 = 0x53485254;		// 'SHRT'
static const type_code kTypeInt32 = 0x4c4f4e47;		// 'LONG'
static const type_code kTypeInt64 = 0x4c4c4e47;		// 'LLNG'
static const type_code kTypeString = 0x43535452;	// 'CSTR'
static const type_code kTypeRaw = 0x52415754;		// 'RAWT'

namespace YPrivate {

class KMessage;
struct KMessageFieldHeader;

// A handle on one field of a message: the message and the offset of the
// field header. Invalid handles yield 0, null or -1.
class KMessageField {
public:
	KMessageField();

	void Unset();

	KMessage* Message() const { return fMessage; }

	const char* Name() const;
	type_code TypeCode() const;
	bool HasFixedElementSize() const;
	int32 ElementSize() const;		// -1 for variable-size elements

	// A negative size means the field's own element size.
	status_t AddElement(const void* data, int32 size = -1);
	status_t AddElements(const void* data, int32 count,
		int32 elementSize = -1);

	const void* ElementAt(int32 index, int32* _size = nullptr) const;
	int32 CountElements() const;

private:
	friend class KMessage;

	KMessageFieldHeader* _Header() const;
	void _SetTo(KMessage* message, int32 headerOffset);

	KMessage* fMessage;
	int32 fHeaderOffset;
};


class KMessage {
public:
	enum {
		kMessageHeaderMagic = 0x6b4d7347,
	};

	enum {
		kMessageFlagOwnsBuffer = 0x1,
		kMessageFlagInitFromBuffer = 0x2,
		kMessageFlagCloneBuffer = 0x4,
		kMessageFlagReadOnly = 0x8,
	};

	static constexpr int32 kHeaderSize = 28;

	KMessage();
	explicit KMessage(uint32 what);
	~KMessage();

	KMessage(const KMessage&) = delete;
	KMessage& operator=(const KMessage&) = delete;

	status_t SetTo(uint32 what, uint32 flags = 0);
	// Adopts a writable buffer: fresh header, or (with
	// kMessageFlagInitFromBuffer) the validated message it holds; a
	// negative size then means the size in the buffer's header.
	status_t SetTo(void* buffer, int32 bufferSize, uint32 what,
		uint32 flags = 0);
	// Adopts a read-only message.
	status_t SetTo(const void* buffer, int32 bufferSize = -1,
		uint32 flags = 0);
	void Unset();

	void SetWhat(uint32 what);
	uint32 What() const;

	const void* Buffer() const { return fBuffer; }
	int32 BufferCapacity() const { return fBufferCapacity; }
	int32 ContentSize() const;
	bool IsEmpty() const { return fLastFieldOffset <= 0; }

	int32 Sender() const;
	int32 TargetToken() const;
	int32 ReplyPort() const;
	int32 ReplyToken() const;
	void SetDeliveryInfo(int32 targetToken, int32 replyPort,
		int32 replyToken, int32 sender);

	status_t AddField(const char* name, type_code type,
		int32 elementSize = -1, KMessageField* field = nullptr);
	status_t FindField(const char* name, KMessageField* field) const;
	status_t FindField(const char* name, type_code type,
		KMessageField* field) const;
	// An unset field handle starts at the first field.
	status_t GetNextField(KMessageField* field) const;

	status_t AddData(const char* name, type_code type, const void* data,
		int32 numBytes, bool isFixedSize = true);
	status_t AddArray(const char* name, type_code type, const void* data,
		int32 elementSize, int32 elementCount);
	// Stores a single value: creates the field, overwrites its first
	// element in place, or appends when it is empty.
	status_t SetData(const char* name, type_code type, const void* data,
		int32 numBytes);

	status_t FindData(const char* name, type_code type, const void** _data,
		int32* _numBytes) const;
	status_t FindData(const char* name, type_code type, int32 index,
		const void** _data, int32* _numBytes) const;

	status_t AddBool(const char* name, bool value);
	status_t AddInt8(const char* name, int8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddInt64(const char* name, int64 value);
	// A variable-size field; the string is stored with its NUL.
	status_t AddString(const char* name, const char* value);

	status_t SetBool(const char* name, bool value);
	status_t SetInt8(const char* name, int8 value);
	status_t SetInt16(const char* name, int16 value);
	status_t SetInt32(const char* name, int32 value);
	status_t SetInt64(const char* name, int64 value);

	status_t FindBool(const char* name, bool* _value) const;
	status_t FindInt8(const char* name, int8* _value) const;
	status_t FindInt16(const char* name, int16* _value) const;
	status_t FindInt32(const char* name, int32* _value) const;
	status_t FindInt64(const char* name, int64* _value) const;
	status_t FindString(const char* name, const char** _value) const;

	bool GetBool(const char* name, bool defaultValue) const;
	int32 GetInt32(const char* name, int32 defaultValue) const;
	int64 GetInt64(const char* name, int64 defaultValue) const;

private:
	friend class KMessageField;

	struct Header {
		uint32 magic;
		int32 size;
		uint32 what;
		int32 sender;
		int32 targetToken;
		int32 replyPort;
		int32 replyToken;
	};

	Header* _Header() const { return (Header*)fBuffer; }
	uint8* _Bytes() const { return (uint8*)fBuffer; }
	bool _UsesEmbeddedHeader() const { return fBuffer == &fHeader; }
	bool _IsReadOnly() const;

	void _InitEmpty(uint32 what);
	static void _InitHeader(Header* header, uint32 what);
	status_t _InitFromBuffer(bool sizeFromHeader);
	status_t _CloneBuffer(bool sizeFromHeader);
	status_t _ValidateFields();
	void _FreeOwnedBuffer();

	status_t _AllocateSpace(int32 size, bool alignStart, bool alignSize,
		void** _address, int32* _grantedSize);
	status_t _AddField(const char* name, type_code type, int32 elementSize,
		KMessageField* field);
	status_t _AddFieldData(KMessageField* field, const void* data,
		int32 elementSize, int32 elementCount);
	status_t _FindFixed(const char* name, type_code type, void* value,
		int32 size) const;

	Header fHeader;
	void* fBuffer;
	int32 fBufferCapacity;
	uint32 fFlags;
	int32 fLastFieldOffset;
};

}	// namespace YPrivate

using YPrivate::KMessage;
using YPrivate::KMessageField;

// The boot volume description handed to the kernel.
extern YPrivate::KMessage gBootVolume;

#endif
