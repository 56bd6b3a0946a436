// Writes seed messages for the KMessage target, built with KMessage itself:
// usage: fuzz_kmessage_seeds DIRECTORY (created if needed)
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <boot/message/KMessage.h>
#include <boot/memory/heap.h>
#include <boot/stage2.h>

namespace {

// The name becomes the output file's name with ".msg" added, and main() passes `build` a newly
// constructed message to fill, so a builder can assume that no earlier seed left fields in it.
struct Seed {
	const char* name;
	std::function<void(KMessage&)> build;
};


void
boot_volume(KMessage& message)
{
	uint8 identifier[79];
	// The bytes follow a fixed pattern cut to 8 bits (index 37 gives 259, stored as 3), so each
	// run writes the same seed.
	for (size_t i = 0; i < sizeof(identifier); i++)
		identifier[i] = (uint8)(i * 7);
	message.SetInt32("boot method", 0);
	message.SetData("disk identifier", kTypeRaw, identifier,
		sizeof(identifier));
	message.SetBool("user selected", true);
	message.SetInt64("partition offset", 1048576);
	message.SetBool("packaged", true);
	message.AddString("packages state", "state_2024-01-01_12:00:00");
}


void
every_type(KMessage& message)
{
	message.AddBool("b", false);
	message.AddInt8("i8", -3);
	message.AddInt16("i16", 300);
	message.AddInt32("i32", -70000);
	// Needs more than 32 bits: cut to an int32, this value would read as 0.
	message.AddInt64("i64", 1ll << 40);
	message.AddString("s", "");
	message.AddData("raw", kTypeRaw, "\x01\x02\x03", 3, false);
}


void
arrays(KMessage& message)
{
	int16 shorts[5] = { 1, -1, 2, -2, 3 };
	message.AddArray("shorts", kTypeInt16, shorts, sizeof(int16), 5);
	// Five strings under one name, one to five characters long, give a field whose elements differ
	// in size.
	for (const char* text : { "a", "bc", "def", "ghij", "klmno" })
		message.AddString("strings", text);
	// No element follows, which leaves a field that readers must handle with a count of zero.
	message.AddField("empty", kTypeInt32, 4);
}


// Names of every length around the 4-byte alignment of field headers.
void
name_lengths(KMessage& message)
{
	std::string name;
	for (int i = 1; i <= 9; i++) {
		// The name grows by one letter per field: "b", then "bc", up to "bcdefghij", so no two
		// fields share a name.
		name += (char)('a' + i);
		message.AddInt8(name.c_str(), (int8)i);
	}
}


bool
write_file(const std::string& path, const void* data, size_t size)
{
	FILE* file = fopen(path.c_str(), "wb");
	if (file == nullptr)
		return false;
	bool written = fwrite(data, 1, size, file) == size;
	// fclose() comes first so that the file is closed even after a short write; its result counts
	// because buffered data may fail only when flushed.
	return fclose(file) == 0 && written;
}

}	// namespace


int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
		return 2;
	}
	if (mkdir(argv[1], 0755) != 0 && errno != EEXIST) {
		fprintf(stderr, "%s: cannot create %s\n", argv[0], argv[1]);
		return 1;
	}
	stage2_args args = {};
	if (heap_init(&args) != STATUS_OK) {
		fprintf(stderr, "%s: the loader heap could not be set up\n", argv[0]);
		return 1;
	}

	const std::vector<Seed> seeds = {
		{ "empty", [](KMessage&) {} },
		{ "boot_volume", boot_volume },
		{ "every_type", every_type },
		{ "arrays", arrays },
		{ "name_lengths", name_lengths },
	};
	for (const Seed& seed : seeds) {
		KMessage message(0x74657374);
		seed.build(message);
		std::string path = std::string(argv[1]) + "/" + seed.name + ".msg";
		// The message must still be alive here, as its own buffer is written out, and only up to
		// the content size.
		if (!write_file(path, message.Buffer(), message.ContentSize())) {
			fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
			return 1;
		}
	}
	return 0;
}
